// The sync check on every pulled chunk, seen through the image: a chunk is decoded when it
// starts with a header and two more follow at the announced frame lengths, else dropped.
#include <gtest/gtest.h>

#include <string>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

// What the add-on prints for a chunk it drops; counting it tells how many were dropped.
const std::string LOST_SYNC = "AudioDecoder: lost sync\n";

int count_of(const std::string& text, const std::string& line)
{
    int count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        count++;
    return count;
}

// Offers the chunks to a fresh decoder's SetInputFormat; returns whether the first frame was
// decoded and the add-on's output.
std::pair<bool, std::string> probe(std::vector<TestChunk> chunks)
{
    // TestHost is built without a sink, so the add-on's diagnostics go to the standard streams,
    // where gtest can capture them.
    TestHost host(std::move(chunks));
    testing::internal::CaptureStdout();
    const bool decoded = host.set_input_format() == B_OK;
    // Reading the output also ends the capture. That has to happen before probe is called again,
    // because gtest allows one stdout capturer at a time.
    return {decoded, testing::internal::GetCapturedStdout()};
}

struct LengthCase {
    HeaderBytes header;
    // In bytes, with the four header bytes included.
    int length;
    const char* why;
};

void PrintTo(const LengthCase& c, std::ostream* out)
{
    *out << c.why;
}

class FrameLength : public testing::TestWithParam<LengthCase> {};

// With frames of length L, a chunk of 2L + 4 bytes holds the third header exactly; one byte
// less cuts it, so only the right L accepts the first and refuses the second.
TEST_P(FrameLength, ChunkOfTwoFramesAndAHeaderPassesAndOneByteLessFails)
{
    const LengthCase& c = GetParam();
    Bytes chunk = silent_frames(c.header, c.length, 3);
    // For L = 417 the three frames take 1251 bytes and are cut to 838: headers start at 0, 417 and
    // 834, and the last one ends with the chunk.
    chunk.resize(2 * static_cast<std::size_t>(c.length) + 4);

    const auto [decoded, output] = probe({{chunk}});
    EXPECT_TRUE(decoded) << c.why << "\n" << output;
    EXPECT_EQ(count_of(output, LOST_SYNC), 0);

    // Now 837 bytes for L = 417, with three of the third header's four bytes left. The first probe
    // worked on a copy.
    chunk.pop_back();
    const auto [cut_decoded, cut_output] = probe({{chunk}});
    EXPECT_FALSE(cut_decoded) << c.why;
    EXPECT_EQ(count_of(cut_output, LOST_SYNC), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, FrameLength,
    testing::Values(
        LengthCase{{0xFF, 0xFB, 0x90, 0x64}, 417, "MPEG-1 Layer III 128 kbit/s 44100 Hz"},
        LengthCase{{0xFF, 0xFB, 0x92, 0x64}, 418, "the same, padded by one byte"},
        LengthCase{{0xFF, 0xFD, 0xA0, 0x44}, 626, "MPEG-1 Layer II 192 kbit/s 44100 Hz"},
        LengthCase{{0xFF, 0xFF, 0xE0, 0x00}, 484, "MPEG-1 Layer I 448 kbit/s 44100 Hz"},
        LengthCase{{0xFF, 0xFF, 0xE2, 0x00}, 488, "Layer I pads by a 4-byte slot"},
        LengthCase{{0xFF, 0xFF, 0xC4, 0x00}, 384, "MPEG-1 Layer I 384 kbit/s 48000 Hz"},
        LengthCase{{0xFF, 0xF3, 0x80, 0xC0}, 208, "MPEG-2 Layer III: half the MPEG-1 factor"},
        LengthCase{{0xFF, 0xF5, 0x80, 0xC0}, 417, "MPEG-2 Layer II keeps the full factor"},
        LengthCase{{0xFF, 0xE3, 0x10, 0xC4}, 52, "MPEG-2.5 Layer III 8 kbit/s 11025 Hz"}));

struct RefusedCase {
    HeaderBytes header;
    const char* why;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.why;
}

class RefusedHeader : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedHeader, ChunkIsDroppedAsOutOfSync)
{
    const RefusedCase& c = GetParam();
    const auto [decoded, output] = probe({{silent_frames(c.header, 1000, 3)}});
    EXPECT_FALSE(decoded) << c.why;
    EXPECT_EQ(count_of(output, LOST_SYNC), 1) << c.why;
}

// Each case spoils one field of the accepted header FF FB 90 64 and leaves the rest alone. For
// example, 0x9C keeps bitrate index 9 in the upper four bits but sets bits 3 and 2, the sampling
// code, to 3.
INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedHeader,
    testing::Values(RefusedCase{{0xFF, 0xFB, 0x00, 0x64}, "free format (bitrate index 0)"},
                    RefusedCase{{0xFF, 0xFB, 0xF0, 0x64}, "bitrate index 15"},
                    RefusedCase{{0xFF, 0xFB, 0x9C, 0x64}, "reserved sampling code 3"},
                    RefusedCase{{0xFF, 0xEB, 0x90, 0x64}, "reserved version code 1"},
                    RefusedCase{{0xFF, 0xF9, 0x90, 0x64}, "reserved layer code 0"},
                    RefusedCase{{0xFF, 0x7B, 0x90, 0x64}, "sync bits of byte 1 missing"},
                    RefusedCase{{0xFE, 0xFB, 0x90, 0x64}, "sync byte 0 not 0xFF"}));

const HeaderBytes LAYER3_MPEG1 = {0xFF, 0xFB, 0x90, 0x64};  // 417 bytes
const HeaderBytes LAYER3_MPEG2 = {0xFF, 0xF3, 0x80, 0xC0};  // 208 bytes
const HeaderBytes LAYER2_MPEG1 = {0xFF, 0xFD, 0xA0, 0x44};  // 626 bytes
const HeaderBytes LAYER1_MPEG1 = {0xFF, 0xFF, 0xE0, 0x00};  // 484 bytes

struct ChunkCase {
    // Also becomes the test's name, so it must be unique and made of letters and digits.
    const char* name;
    Bytes chunk;
    bool passes;
};

void PrintTo(const ChunkCase& c, std::ostream* out)
{
    *out << c.name;
}

Bytes without_first_byte(Bytes bytes)
{
    bytes.erase(bytes.begin());
    return bytes;
}

class ChunkShape : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkShape, IsDecodedOnlyWhenInSync)
{
    const ChunkCase& c = GetParam();
    const auto [decoded, output] = probe({{c.chunk}});
    EXPECT_EQ(decoded, c.passes) << output;
    EXPECT_EQ(count_of(output, LOST_SYNC), c.passes ? 0 : 1);
}

// The third frame's layer is compared with the second's, not the first's: in
// FirstLayerIsNotCompared the headers at 0, 626 and 1043 are Layer II, III and III, and pass.
// StartsOneByteIntoAFrame still holds three whole headers, at 416, 833 and 1250, so its refusal
// shows that the chunk is not searched for a later start.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkShape,
    testing::Values(
        ChunkCase{"StartsOneByteIntoAFrame",
                  without_first_byte(silent_frames(LAYER3_MPEG1, 417, 4)), false},
        ChunkCase{"SecondFrameOfAnotherVersion",
                  concat({silent_frame(LAYER3_MPEG1, 417), silent_frames(LAYER3_MPEG2, 208, 2)}),
                  false},
        ChunkCase{"ThirdFrameOfAnotherVersion",
                  concat({silent_frames(LAYER3_MPEG1, 417, 2), silent_frame(LAYER3_MPEG2, 208)}),
                  false},
        ChunkCase{"ThirdFrameOfAnotherLayerThanTheSecond",
                  concat({silent_frames(LAYER3_MPEG1, 417, 2), silent_frame(LAYER2_MPEG1, 626)}),
                  false},
        ChunkCase{"FirstLayerIsNotCompared",
                  concat({silent_frame(LAYER2_MPEG1, 626), silent_frames(LAYER3_MPEG1, 417, 2)}),
                  true},
        ChunkCase{
            "BitRateAndPaddingMayChange",
            concat({silent_frame(LAYER1_MPEG1, 484), silent_frame({0xFF, 0xFF, 0xE2, 0x00}, 488),
                    silent_frame({0xFF, 0xFF, 0x90, 0x00}, 312)}),
            true},
        ChunkCase{"ShorterThanAHeader", Bytes{0xFF, 0xFB, 0x90}, false},
        ChunkCase{"Empty", Bytes{}, false}),
    [](const testing::TestParamInfo<ChunkCase>& test) { return test.param.name; });

TEST(SyncAttempts, NullChunkCountsAsOutOfSyncAndTheNextChunkIsTried)
{
    // The third field makes get_next_chunk report B_OK with a null pointer, so the add-on is told
    // of success without data.
    const auto [decoded, output] =
        probe({{Bytes{}, 0, true}, {silent_frames(LAYER3_MPEG1, 417, 3)}});
    EXPECT_TRUE(decoded);
    EXPECT_EQ(count_of(output, LOST_SYNC), 1);
}

// The search takes up to 50 chunks: 49 of zeros, which hold no sync byte, leave one attempt for
// the good chunk.
TEST(SyncAttempts, FortyNineDroppedChunksAreFollowedByADecodedOne)
{
    std::vector<TestChunk> chunks(49, TestChunk{Bytes(1000, 0)});
    chunks.push_back({silent_frames(LAYER3_MPEG1, 417, 3)});
    const auto [decoded, output] = probe(chunks);
    EXPECT_TRUE(decoded);
    EXPECT_EQ(count_of(output, LOST_SYNC), 49);
}

// The decodable 51st chunk shows that the add-on stops at its own limit: B_ERROR comes back
// although the host still has a chunk to give.
TEST(SyncAttempts, FiftiethDroppedChunkEndsTheSearch)
{
    std::vector<TestChunk> chunks(50, TestChunk{Bytes(1000, 0)});
    chunks.push_back({silent_frames(LAYER3_MPEG1, 417, 3)});
    TestHost host(std::move(chunks));
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.set_input_format(), B_ERROR);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(output, LOST_SYNC), 50);
    // Searched as one string, so the two failure lines must follow the last lost-sync line
    // directly and in this order.
    EXPECT_NE(output.find(LOST_SYNC +
                          "AudioDecoder: Sync failed\n"
                          "AudioDecoder::SetInputFormat failed, can't decode first chunk\n"),
              std::string::npos)
        << output;
}

}  // namespace
