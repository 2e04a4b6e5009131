// The Layer III frame driver through the engine: the main-data back-step and its limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "engine.h"

namespace {

struct Decoded {
    std::vector<int> frame_bytes;  // PCM bytes of each decoded frame
    std::vector<unsigned char> pcm;
};

Decoded decode_all(const std::vector<unsigned char>& stream)
{
    InitTelvar();
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    Decoded decoded;
    std::vector<unsigned char> out(MAX_FRAME_PCM_BYTES);
    int32_t done = 0;
    int32_t result = decodeMP3(*state, stream.data(), static_cast<int32_t>(stream.size()),
                               out.data(), static_cast<int32_t>(out.size()), &done);
    while (result == MP3_OK) {
        decoded.frame_bytes.push_back(done);
        decoded.pcm.insert(decoded.pcm.end(), out.begin(), out.begin() + done);
        result = decodeMP3(*state, nullptr, 0, out.data(), static_cast<int32_t>(out.size()), &done);
    }
    EXPECT_EQ(result, MP3_NEED_DATA);
    ExitMP3(*state);
    return decoded;
}

// MPEG-1 Layer III, 32 kbit/s, 48 kHz, one channel: 92 body bytes, 17 of them side
// information, so 75 bytes of main data. Silent granules.
void append_silent_frame(std::vector<unsigned char>& stream, int main_data_begin)
{
    BitWriter start;
    start.put(main_data_begin, 9);
    stream.insert(stream.end(), {0xFF, 0xFB, 0x14, 0xC0});
    stream.insert(stream.end(), start.bytes().begin(), start.bytes().end());
    stream.insert(stream.end(), 92 - start.bytes().size(), 0);
}

TEST(Layer3Frame, BackStepReachesOnlyMainDataTheStreamHolds)
{
    std::vector<unsigned char> stream;
    append_silent_frame(stream, 0);
    append_silent_frame(stream, 76);   // one byte more than frame 1's main data: refused
    append_silent_frame(stream, 150);  // frames 1 and 2: the refused frame keeps what came before
    append_silent_frame(stream, 226);  // one byte more than frames 1 to 3 hold

    testing::internal::CaptureStderr();
    const Decoded decoded = decode_all(stream);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't step back 76!\nCan't step back 226!\n");
    EXPECT_EQ(decoded.frame_bytes, (std::vector<int>{2304, 0, 2304, 0}));
}

std::vector<unsigned char> read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(Layer3Frame, StreamStartingMidwayLinesUpWithItsReference)
{
    const std::filesystem::path folder = std::filesystem::path(MPA_TEST_VECTORS) / "conformance";
    std::vector<unsigned char> stream = read_file(folder / "l3-sin1k0db.bit");
    const std::vector<unsigned char> reference = read_file(folder / "l3-sin1k0db.pcm");
    // Start at the first frame header, as the add-on's sync check does.
    const auto first = std::find(stream.begin(), stream.end(), 0xFF);
    stream.erase(stream.begin(), first);

    // Its first two frames step back into main data before the stream's start.
    testing::internal::CaptureStderr();
    const Decoded decoded = decode_all(stream);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Can't step back 461!\nCan't step back 461!\n");
    EXPECT_EQ(decoded.frame_bytes.size(), 317u);
    ASSERT_EQ(decoded.pcm.size(), 315u * 4608);
    ASSERT_EQ(reference.size(), decoded.pcm.size());

    // Within 1: a frame of offset would miss by thousands.
    int worst = 0;
    for (size_t i = 0; i + 1 < reference.size(); i += 2) {
        int16_t ours;
        int16_t theirs;
        std::memcpy(&ours, &decoded.pcm[i], 2);
        std::memcpy(&theirs, &reference[i], 2);
        worst = std::max(worst, std::abs(ours - theirs));
    }
    EXPECT_LE(worst, 1);
}

}  // namespace
