// The host's frame scanner over small synthetic streams: tags wherever they lie, junk and the
// resynchronisation rule, damaged headers and cut ends with their notices, hostile tag sizes,
// free format, format changes and VBR header frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "addon_test_host.h"
#include "host_error.h"

using namespace mpa_host;

namespace {

const HeaderBytes LAYER2_44100 = {0xFF, 0xFD, 0xA0, 0x04};  // 626 bytes, 1152 samples
const HeaderBytes LAYER2_48000 = {0xFF, 0xFD, 0xA4, 0x04};  // 576 bytes, 1152 samples
const HeaderBytes LAYER2_MONO = {0xFF, 0xFD, 0xA0, 0xC4};   // 626 bytes, one channel
const HeaderBytes LAYER2_FREE = {0xFF, 0xFD, 0x00, 0x04};   // free format, 44100 Hz
const HeaderBytes LAYER1_44100 = {0xFF, 0xFF, 0xA0, 0x04};  // 348 bytes
constexpr int LENGTH_44100 = 626;

// A silent frame whose body carries a mark, so that each frame can be told from the others.
Bytes marked_frame(HeaderBytes header, int length, std::uint8_t mark)
{
    Bytes frame = silent_frame(header, length);
    frame[10] = mark;
    return frame;
}

Bytes frames_from(std::uint8_t first_mark, int count, HeaderBytes header = LAYER2_44100,
                  int length = LENGTH_44100)
{
    Bytes frames;
    for (int i = 0; i < count; i++) {
        const Bytes frame = marked_frame(header, length, static_cast<std::uint8_t>(first_mark + i));
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

Bytes id3v2(std::uint32_t body, bool footer = false)
{
    const std::uint8_t header[10] = {'I',
                                     'D',
                                     '3',
                                     4,
                                     0,
                                     static_cast<std::uint8_t>(footer ? 0x10 : 0),
                                     static_cast<std::uint8_t>(body >> 21 & 0x7F),
                                     static_cast<std::uint8_t>(body >> 14 & 0x7F),
                                     static_cast<std::uint8_t>(body >> 7 & 0x7F),
                                     static_cast<std::uint8_t>(body & 0x7F)};
    Bytes tag(10 + body, 0);
    std::copy(std::begin(header), std::end(header), tag.begin());
    if (footer) {
        const Bytes end = {'3', 'D', 'I', 4, 0, 0x10, tag[6], tag[7], tag[8], tag[9]};
        tag.insert(tag.end(), end.begin(), end.end());
    }
    return tag;
}

Bytes id3v1()
{
    Bytes tag(128, 0);
    std::copy_n("TAGtitle", 8, tag.begin());
    return tag;
}

Bytes ape_block(std::uint32_t size, std::uint32_t flags)
{
    Bytes block(32, 0);
    std::copy_n("APETAGEX", 8, block.begin());
    const std::uint32_t fields[] = {2000, size, 1, flags};
    for (int field = 0; field < 4; field++)
        for (int byte = 0; byte < 4; byte++)
            block[8 + 4 * field + byte] = static_cast<std::uint8_t>(fields[field] >> (8 * byte));
    return block;
}

// An APEv2 tag with one item; the size counts the items and the footer.
Bytes ape(bool with_header)
{
    const Bytes item = {5,   0,   0,   0, 0,   0,   0,   0,   'T', 'i',
                        't', 'l', 'e', 0, 'h', 'e', 'l', 'l', 'o'};
    const auto size = static_cast<std::uint32_t>(item.size() + 32);
    const std::uint32_t has_header = with_header ? 0x80000000u : 0;
    Bytes tag = with_header ? ape_block(size, has_header | 0x20000000u) : Bytes{};
    tag.insert(tag.end(), item.begin(), item.end());
    const Bytes footer = ape_block(size, has_header);
    tag.insert(tag.end(), footer.begin(), footer.end());
    return tag;
}

// Hands out one byte per read, as the slowest pipe would.
class ByteByByteSource final : public ByteSource {
public:
    explicit ByteByByteSource(const Bytes& bytes) : bytes(bytes) {}
    std::size_t read(std::span<std::uint8_t> into) override
    {
        if (next == bytes.size())
            return 0;
        into[0] = bytes[next++];
        return 1;
    }

private:
    const Bytes& bytes;
    std::size_t next = 0;
};

struct Scan {
    std::vector<std::pair<std::uint64_t, Bytes>> frames;  // offset and bytes
    StreamInfo info;
    std::vector<std::string> notices;
};

Scan scan(ByteSource& source)
{
    Scan result;
    FrameScanner scanner(source, [&](const std::string& line) { result.notices.push_back(line); });
    while (const auto frame = scanner.next())
        result.frames.emplace_back(frame->offset, Bytes(frame->bytes.begin(), frame->bytes.end()));
    result.info = scanner.info();
    return result;
}

Scan scan(const Bytes& stream)
{
    MemorySource source(stream);
    return scan(source);
}

struct Piece {
    Bytes bytes;
    bool frames;  // the frames of this piece are the stream's
};

struct LayoutCase {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<Tag> tags;
    std::vector<std::string> notices = {};
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class Layout : public testing::TestWithParam<LayoutCase> {};

// Every frame of the stream is found at its offset, nothing else is, and the tags are listed
// where they lie; a source that hands out one byte at a time changes nothing.
TEST_P(Layout, FindsEveryFrameAndListsTheTags)
{
    Bytes stream;
    std::vector<std::pair<std::uint64_t, Bytes>> expected;
    for (const Piece& piece : GetParam().pieces) {
        for (std::size_t at = 0; piece.frames && at < piece.bytes.size(); at += LENGTH_44100)
            expected.emplace_back(
                stream.size() + at,
                Bytes(piece.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      piece.bytes.begin() + static_cast<std::ptrdiff_t>(at + LENGTH_44100)));
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
    }
    const Scan whole = scan(stream);
    EXPECT_EQ(whole.frames, expected);
    ASSERT_EQ(whole.info.tags.size(), GetParam().tags.size());
    for (std::size_t i = 0; i < GetParam().tags.size(); i++) {
        EXPECT_EQ(whole.info.tags[i].kind, GetParam().tags[i].kind) << i;
        EXPECT_EQ(whole.info.tags[i].offset, GetParam().tags[i].offset) << i;
        EXPECT_EQ(whole.info.tags[i].size, GetParam().tags[i].size) << i;
    }
    EXPECT_EQ(whole.notices, GetParam().notices);
    ByteByByteSource dribble(stream);
    const Scan dribbled = scan(dribble);
    EXPECT_EQ(dribbled.frames, expected);
    EXPECT_EQ(dribbled.notices, GetParam().notices);
}

// Junk with a header whose successor lines up, but not the one after: no resync there.
Bytes junk_with_stray_headers()
{
    Bytes junk(2 * LENGTH_44100 + 100, 0x55);
    for (int at : {7, 7 + LENGTH_44100})
        std::copy(LAYER2_44100.begin(), LAYER2_44100.end(), junk.begin() + at);
    return junk;
}

Bytes cut_id3v1()
{
    Bytes tag = id3v1();
    tag.resize(60);
    return tag;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Layout,
    testing::Values(
        LayoutCase{"Id3v2WithFooterAtTheStart",
                   {{id3v2(20, true), false}, {frames_from(1, 3), true}},
                   {{"ID3v2.4", 0, 40}}},
        LayoutCase{"Id3v2BetweenFrames",
                   {{frames_from(1, 2), true}, {id3v2(300), false}, {frames_from(3, 2), true}},
                   {{"ID3v2.4", 2 * 626, 310}}},
        LayoutCase{"Id3v1AtTheEnd",
                   {{frames_from(1, 3), true}, {id3v1(), false}},
                   {{"ID3v1", 3 * 626, 128}}},
        LayoutCase{"ApeWithHeaderThenId3v1",
                   {{frames_from(1, 3), true}, {ape(true), false}, {id3v1(), false}},
                   {{"APEv2", 3 * 626, 83}, {"ID3v1", 3 * 626 + 83, 128}}},
        LayoutCase{"ApeWithoutHeader",
                   {{frames_from(1, 4), true}, {ape(false), false}},
                   {{"APEv2", 4 * 626, 51}}},
        LayoutCase{
            "JunkBeforeTheFirstFrame", {{Bytes(300, 0x52), false}, {frames_from(1, 3), true}}, {}},
        LayoutCase{"JunkBetweenFrames",
                   {{frames_from(1, 2), true},
                    {junk_with_stray_headers(), false},
                    {frames_from(3, 3), true}},
                   {}},
        LayoutCase{"OneFrameAlone", {{frames_from(1, 1), true}}, {}},
        LayoutCase{"OneFrameThenTwoStrayBytes",
                   {{frames_from(1, 1), true}, {Bytes{0x12, 0x34}, false}},
                   {}},
        LayoutCase{
            "AFrameCutByTheEnd",
            {{frames_from(1, 3), true}, {marked_frame(LAYER2_44100, 300, 9), false}},
            {},
            {"the input ends inside a frame, 326 bytes short: the frame at 0.078 s (byte 1878) "
             "is left out"}},
        LayoutCase{"AHeaderCutByTheEnd",
                   {{frames_from(1, 3), true}, {Bytes{0xFF, 0xFD, 0xA0}, false}},
                   {},
                   {"the input ends inside a frame, 3 bytes into its header: the frame at 0.078 s "
                    "(byte 1878) is left out"}},
        LayoutCase{
            "ASyncByteAtTheEnd",
            {{frames_from(1, 3), true}, {Bytes{0xFF}, false}},
            {},
            {"the input ends inside a frame, 1 byte into its header: the frame at 0.078 s (byte "
             "1878) is left out"}},
        // Only a frame where the stream's last one ended, and of its format, is the stream's.
        LayoutCase{"AFrameCutAfterJunkIsJunk",
                   {{frames_from(1, 3), true},
                    {Bytes(50, 0x55), false},
                    {marked_frame(LAYER2_44100, 300, 9), false}},
                   {}},
        LayoutCase{"ACutFrameOfAnotherFormatIsJunk",
                   {{frames_from(1, 3), true}, {marked_frame(LAYER2_48000, 300, 9), false}},
                   {}},
        LayoutCase{"AFrameAfterAJunkByteEndsTheInput",
                   {{frames_from(1, 3), true}, {Bytes{0x00}, false}, {frames_from(4, 1), true}},
                   {}},
        LayoutCase{"ACutId3v1IsJunk", {{frames_from(1, 3), true}, {cut_id3v1(), false}}, {}},
        // One frame in another format, which the next frame does not bear out, is damage: only
        // it is lost. Its length, the real frame's, may not be the one its header gives.
        LayoutCase{
            "ADamagedChannelCount",
            {{frames_from(1, 3), true},
             {marked_frame(LAYER2_MONO, LENGTH_44100, 9), false},
             {frames_from(4, 3), true}},
            {},
            {"a damaged frame at 0.078 s (byte 1878) is left out: its header says 1 channel in "
             "a stream of 2 channels, and no frame after it does"}},
        LayoutCase{
            "ADamagedSamplingRate",
            {{frames_from(1, 3), true},
             {marked_frame(LAYER2_48000, LENGTH_44100, 9), false},
             {frames_from(4, 3), true}},
            {},
            {"a damaged frame at 0.078 s (byte 1878) is left out: its header says 48000 Hz in a "
             "stream at 44100 Hz, and no frame after it does"}},
        LayoutCase{
            "ADamagedLayer",
            {{frames_from(1, 2), true},
             {marked_frame(LAYER1_44100, LENGTH_44100, 9), false},
             {frames_from(3, 3), true}},
            {},
            {"a damaged frame at 0.052 s (byte 1252) is left out: its header says Layer I in a "
             "Layer II stream, and no frame after it does"}},
        LayoutCase{
            "ADamagedFirstFrame",
            {{marked_frame(LAYER2_MONO, LENGTH_44100, 9), false}, {frames_from(1, 3), true}},
            {},
            {"a damaged frame at 0.000 s (byte 0) is left out: its header says 1 channel in a "
             "stream of 2 channels, and no frame after it does"}},
        LayoutCase{
            "ADamagedLastFrame",
            {{frames_from(1, 3), true}, {marked_frame(LAYER2_MONO, LENGTH_44100, 9), false}},
            {},
            {"a damaged frame at 0.078 s (byte 1878) is left out: its header says 1 channel in "
             "a stream of 2 channels, and no frame after it does"}},
        LayoutCase{
            "ADamagedFrameBeforeATag",
            {{frames_from(1, 3), true},
             {marked_frame(LAYER2_MONO, LENGTH_44100, 9), false},
             {id3v1(), false}},
            {{"ID3v1", 4 * 626, 128}},
            {"a damaged frame at 0.078 s (byte 1878) is left out: its header says 1 channel in "
             "a stream of 2 channels, and no frame after it does"}}),
    [](const testing::TestParamInfo<LayoutCase>& test) { return test.param.name; });

// Tag sizes that lie, running past the end of the input or over the audio: where frames
// confirm inside the claimed size, the tag ends where they begin and they are the stream's,
// and a notice says the size was wrong; an APE tag seen from its footer begins no earlier than
// the frames before it end. Without audio inside, the scanner reads on through the input,
// keeps none of the skipped tag in memory, and ends with the input.
struct LyingTagCase {
    const char* name;
    Bytes tag;
    bool frames_before;
    const char* kind;  // as listed
    std::uint64_t offset;
    std::uint64_t size;
    const char* notice;
};

TEST(FrameScanner, TagsThatLieAboutTheirSizeEndWhereTheAudioBegins)
{
    Bytes huge_id3v2 = id3v2(0);
    std::fill(huge_id3v2.begin() + 6, huge_id3v2.begin() + 10, 0x7F);  // 256 MiB announced
    const Bytes huge_ape = ape_block(0xFFFFFFFF, 0xA0000000u);         // a header announcing 4 GiB
    const Bytes huge_ape_footer = ape_block(0xFFFFFFFF, 0);            // a footer announcing 4 GiB
    const std::uint64_t after_three = 3 * LENGTH_44100;
    const LyingTagCase cases[] = {
        {"id3v2 first", huge_id3v2, false, "ID3v2.4", 0, 10,
         "the ID3v2.4 tag claims 268435465 bytes from byte 0, but audio frames begin inside it at "
         "byte 10: it is taken to end there"},
        {"id3v2 between frames", huge_id3v2, true, "ID3v2.4", after_three, 10,
         "the ID3v2.4 tag claims 268435465 bytes from byte 1878, but audio frames begin inside it "
         "at byte 1888: it is taken to end there"},
        {"ape header between frames", huge_ape, true, "APEv2", after_three, 32,
         "the APEv2 tag claims 4294967327 bytes from byte 1878, but audio frames begin inside it "
         "at byte 1910: it is taken to end there"},
        {"ape footer after frames", huge_ape_footer, true, "APEv2", after_three, 32,
         "the APEv2 tag that ends at byte 1910 claims to begin before the frames before it end: "
         "it is taken to begin at byte 1878"},
    };
    for (const LyingTagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = c.frames_before ? frames_from(1, 3) : Bytes{};
        const Bytes after = frames_from(4, 5);
        const Scan found = scan(concat({before, c.tag, after}));
        const Scan expected = scan(concat({before, after}));
        ASSERT_EQ(found.frames.size(), expected.frames.size());
        for (std::size_t i = 0; i < found.frames.size(); i++)
            EXPECT_EQ(found.frames[i].second, expected.frames[i].second) << "frame " << i;
        ASSERT_EQ(found.info.tags.size(), 1u);
        EXPECT_EQ(found.info.tags[0].kind, c.kind);
        EXPECT_EQ(found.info.tags[0].offset, c.offset);
        EXPECT_EQ(found.info.tags[0].size, c.size);
        EXPECT_EQ(found.notices, std::vector<std::string>{c.notice});
    }

    const Bytes no_audio(5000, 0);
    const Scan after_frames = scan(concat({frames_from(1, 3), huge_id3v2, no_audio}));
    EXPECT_EQ(after_frames.frames.size(), 3u);
    ASSERT_EQ(after_frames.info.tags.size(), 1u);
    EXPECT_EQ(after_frames.info.tags[0].size, 10u + 0x0FFFFFFF);
    EXPECT_EQ(scan(concat({frames_from(1, 3), huge_ape, no_audio})).frames.size(), 3u);
    EXPECT_THROW(scan(concat({huge_id3v2, no_audio})), HostError);
}

TEST(FrameScanner, AnInputWithoutFramesSaysSo)
{
    try {
        scan(concat({id3v2(100), Bytes(5000, 0)}));
        FAIL() << "no error";
    } catch (const HostError& error) {
        EXPECT_STREQ(
            error.what(),
            "no decodable MPEG audio stream: no MPEG audio frame in the 5110 bytes of the input");
    }
}

// A lone frame cut short holds no audio; what became of it is told first.
TEST(FrameScanner, AnInputOfOneCutFrameSaysWhereItEnds)
{
    const Bytes cut = marked_frame(LAYER2_44100, LENGTH_44100 - 1, 9);
    MemorySource source(cut);
    std::vector<std::string> notices;
    FrameScanner scanner(source, [&](const std::string& line) { notices.push_back(line); });
    EXPECT_THROW(scanner.next(), HostError);
    EXPECT_EQ(notices, std::vector<std::string>{"the input ends inside a frame, 1 byte short: "
                                                "the frame at 0.000 s (byte 0) is left out"});
}

// Free-format frames are measured to the next header of their stream: at the start, where a
// standard stream turns to free format (a change of bit rate), padded or not, and up to the
// end of the input, which the last frame of the measured length reaches.
TEST(FrameScanner, FreeFormatFramesAreMeasuredToTheNextHeader)
{
    const HeaderBytes padded = {0xFF, 0xFD, 0x02, 0x04};
    const Bytes free_frames = concat({silent_frame(LAYER2_FREE, 500), silent_frame(padded, 501),
                                      silent_frame(LAYER2_FREE, 500)});
    const Scan alone = scan(free_frames);
    ASSERT_EQ(alone.frames.size(), 3u);
    EXPECT_EQ(alone.frames[1].first, 500u);
    EXPECT_EQ(alone.frames[2].second.size(), 500u);
    EXPECT_TRUE(alone.notices.empty());
    // 500 bytes of 1152 samples at 44.1 kHz.
    EXPECT_EQ(alone.info.first.bitrate_kbps, 153);
    EXPECT_TRUE(alone.info.first.free_format);

    const Scan turning = scan(concat({frames_from(1, 3), free_frames}));
    ASSERT_EQ(turning.frames.size(), 6u);
    EXPECT_EQ(turning.frames[3].first, 3u * LENGTH_44100);
    EXPECT_TRUE(turning.info.variable_bitrate);
    EXPECT_TRUE(turning.notices.empty());
}

// A lone free-format header between frames of stated lengths is a damaged header: that frame
// alone is left out, with a note.
TEST(FrameScanner, ALoneFreeFormatHeaderIsADamagedFrame)
{
    Bytes stream = frames_from(1, 6);
    stream[2 * LENGTH_44100 + 2] &= 0x0F;
    const Scan result = scan(stream);
    ASSERT_EQ(result.frames.size(), 5u);
    EXPECT_EQ(result.frames[2].first, 3u * LENGTH_44100);
    ASSERT_EQ(result.notices.size(), 1u);
    EXPECT_EQ(result.notices[0], "a damaged frame at 0.052 s (byte 1252) is left out: its header "
                                 "says free format, and no frame after it does");
    EXPECT_EQ(result.info.left_out.frames, 1u);
}

// The free-format vector: three Layer I frames at 32 kHz of 576 bytes, four at 44.1 kHz of
// 416 and (padded) 420, and the first 112 bytes of a fifth, which the stream's length shows
// to be cut.
TEST(FrameScanner, FreeFormatVectorIsRead)
{
    const Scan result = scan(read_file(vector_path("streams/l2-nonstandard-fl1_fl2_ff.bit")));
    ASSERT_EQ(result.frames.size(), 7u);
    EXPECT_EQ(result.notices, (std::vector<std::string>{
                                  "the input ends inside a frame, 308 bytes short: the frame at "
                                  "0.036 s (byte 3400) is left out"}));
    EXPECT_EQ(result.info.first.layer, 1);
    EXPECT_EQ(result.info.first.bitrate_kbps, 384);
    EXPECT_EQ(result.frames[3].first, 1728u);
    EXPECT_EQ(result.frames[4].second.size(), 416u);
    ASSERT_TRUE(result.info.format_change.has_value());
    EXPECT_EQ(result.info.format_change->byte_offset, 1728u);
}

struct ChangeCase {
    const char* name;
    HeaderBytes second;
    int second_length;
    const char* message;
    bool ends_the_output;  // a change of sampling rate; a channel count's goes on
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FormatChange : public testing::TestWithParam<ChangeCase> {};

// The scanner follows the change (the add-on does too) and notes where it lies, however few
// frames bear it out: one after the first of the new format is enough. A change of sampling
// rate ends the figures; a change of channel count alone counts on, and the largest count.
TEST_P(FormatChange, IsNotedWithItsTimeAndPlace)
{
    for (const int changed : {2, 3}) {
        SCOPED_TRACE(changed);
        const Scan result =
            scan(concat({frames_from(1, 3),
                         frames_from(4, changed, GetParam().second, GetParam().second_length)}));
        EXPECT_EQ(result.frames.size(), 3u + static_cast<std::size_t>(changed));
        EXPECT_TRUE(result.notices.empty());
        const auto& change =
            GetParam().ends_the_output ? result.info.format_change : result.info.channel_change;
        EXPECT_NE(result.info.format_change.has_value(), result.info.channel_change.has_value());
        ASSERT_TRUE(change.has_value());
        EXPECT_EQ(change->sample, 3u * 1152);
        EXPECT_EQ(change->byte_offset, 3u * 626);
        EXPECT_EQ(change->what_changes, GetParam().message);
        EXPECT_EQ(result.info.frames,
                  GetParam().ends_the_output ? 3u : 3u + static_cast<std::size_t>(changed));
        EXPECT_EQ(result.info.most_channels, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, FormatChange,
    testing::Values(ChangeCase{"SamplingRate", LAYER2_48000, 576,
                               "the sampling rate changes from 44100 Hz to 48000 Hz at 0.078 s "
                               "(byte 1878)",
                               true},
                    ChangeCase{"ChannelCount", LAYER2_MONO, 626,
                               "the channel count changes from 2 to 1 at 0.078 s (byte 1878)",
                               false}),
    [](const testing::TestParamInfo<ChangeCase>& test) { return test.param.name; });

TEST(FrameScanner, ModeChangesWithinTwoChannelsAreNoFormatChange)
{
    const HeaderBytes joint = {0xFF, 0xFD, 0xA0, 0x44};
    EXPECT_FALSE(scan(concat({frames_from(1, 3), frames_from(4, 3, joint)})).info.format_change);
}

struct VbrVectorCase {
    const char* stream;
    VbrHeaderKind kind;
    std::optional<std::uint32_t> frames;
    bool gapless;  // the LAME extension's checksum holds
};

void PrintTo(const VbrVectorCase& c, std::ostream* out)
{
    *out << c.stream;
}

class VbrVector : public testing::TestWithParam<VbrVectorCase> {};

// The header frame is read, never returned as audio; only an intact LAME extension counts.
TEST_P(VbrVector, HeaderFrameIsReadNotReturned)
{
    const Bytes bytes = read_file(vector_path(std::string("streams/") + GetParam().stream));
    MemorySource memory(bytes);
    FrameScanner scanner(memory);
    std::uint64_t first_offset = 0;
    try {
        if (const auto frame = scanner.next())
            first_offset = frame->offset;
    } catch (const HostError& error) {
        EXPECT_NE(std::string(error.what()).find("a VBR header frame and no audio frames"),
                  std::string::npos)
            << error.what();
    }
    const StreamInfo& info = scanner.info();
    ASSERT_TRUE(info.vbr_header.has_value());
    EXPECT_EQ(info.vbr_header->kind, GetParam().kind);
    EXPECT_EQ(info.vbr_header->frames, GetParam().frames);
    EXPECT_EQ(info.gapless.has_value(), GetParam().gapless);
    if (info.frames > 0) {
        EXPECT_EQ(first_offset, 417u);
        ASSERT_TRUE(info.gapless.has_value());
        EXPECT_EQ(info.gapless->encoder_delay, 576);
        EXPECT_EQ(info.gapless->padding, 576);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VbrVector,
    testing::Values(
        VbrVectorCase{"l3-nonstandard-sin1k0db_lame_vbrtag.bit", VbrHeaderKind::info, 316, true},
        VbrVectorCase{"l3-nonstandard-vbrtag-only.bit", VbrHeaderKind::info, 316, true},
        VbrVectorCase{"l3-nonstandard-vbrtag-corrupted.bit", VbrHeaderKind::info, 316, false},
        VbrVectorCase{"l3-nonstandard-vbrtag-empty.bit", VbrHeaderKind::info, 0, false},
        VbrVectorCase{"l3-nonstandard-vbrtag-noframes.bit", VbrHeaderKind::info, std::nullopt,
                      false}),
    [](const testing::TestParamInfo<VbrVectorCase>& test) {
        std::string name = test.param.stream;
        name = name.substr(std::string("l3-nonstandard-").size());
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

struct MarkerCase {
    const char* name;
    HeaderBytes header;
    int length;
    std::size_t offset;  // where the header's tag starts
    const char* marker;
};

void PrintTo(const MarkerCase& c, std::ostream* out)
{
    *out << c.name;
}

class VbrMarker : public testing::TestWithParam<MarkerCase> {};

// Xing and Info follow the side information, whose size depends on version, channels and CRC;
// VBRI lies 32 bytes after the header whatever the stream.
TEST_P(VbrMarker, IsFoundAfterTheSideInformation)
{
    const MarkerCase& c = GetParam();
    Bytes header_frame = silent_frame(c.header, c.length);
    std::copy_n(c.marker, 4, header_frame.begin() + static_cast<std::ptrdiff_t>(c.offset));
    const std::size_t frames_field = std::string(c.marker) == "VBRI" ? c.offset + 14 : c.offset + 8;
    if (std::string(c.marker) != "VBRI")
        header_frame[c.offset + 7] = 1;  // the frame count is there
    header_frame[frames_field + 3] = 2;
    const Scan result = scan(concat({header_frame, silent_frames(c.header, c.length, 2)}));
    EXPECT_EQ(result.frames.size(), 2u);
    ASSERT_TRUE(result.info.vbr_header.has_value());
    EXPECT_EQ(result.info.vbr_header->frames, 2u);
    EXPECT_FALSE(result.info.gapless.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VbrMarker,
    testing::Values(MarkerCase{"Mpeg1Stereo", {0xFF, 0xFB, 0x90, 0x64}, 417, 36, "Xing"},
                    MarkerCase{"Mpeg1Mono", {0xFF, 0xFB, 0x90, 0xC4}, 417, 21, "Info"},
                    MarkerCase{"Mpeg1StereoWithCrc", {0xFF, 0xFA, 0x90, 0x64}, 417, 38, "Xing"},
                    MarkerCase{"Mpeg2Stereo", {0xFF, 0xF3, 0x80, 0x44}, 208, 21, "Xing"},
                    MarkerCase{"Mpeg25Mono", {0xFF, 0xE3, 0x80, 0xC4}, 417, 13, "Info"},
                    MarkerCase{"Vbri", {0xFF, 0xFB, 0x90, 0xC4}, 417, 36, "VBRI"}),
    [](const testing::TestParamInfo<MarkerCase>& test) { return test.param.name; });

TEST(FrameScanner, OnlyTheFirstFrameCanBeAVbrHeaderFrame)
{
    const HeaderBytes header = {0xFF, 0xFB, 0x90, 0x64};
    Bytes xing = silent_frame(header, 417);
    std::copy_n("Xing", 4, xing.begin() + 36);
    const Scan result = scan(concat({silent_frames(header, 417, 2), xing}));
    EXPECT_EQ(result.frames.size(), 3u);
    EXPECT_FALSE(result.info.vbr_header.has_value());
}

// A reader just behind the scan takes the last two frames from it as they were returned; the
// window gives up the one before a tag longer than it keeps, and holds no older ones.
TEST(FrameScanner, KeepsItsLastTwoFramesAtHandButNoTagsWorth)
{
    // Read a byte at a time, the window drops what it need not keep at every read.
    const Bytes stream = concat({frames_from(1, 3), id3v2(20 * 1024), frames_from(10, 3)});
    ByteByByteSource source(stream);
    FrameScanner scanner(source);
    std::vector<std::pair<std::uint64_t, Bytes>> seen;
    while (const auto frame = scanner.next()) {
        seen.emplace_back(frame->offset, Bytes(frame->bytes.begin(), frame->bytes.end()));
        for (std::size_t back = 1; back <= std::min<std::size_t>(seen.size(), 3); back++) {
            const auto& [offset, bytes] = seen[seen.size() - back];
            const auto held = scanner.recent_frame(offset);
            const bool before_the_tag = seen.size() == 4 && back == 2;
            if (back == 3 || before_the_tag) {
                EXPECT_FALSE(held) << "frame " << seen.size() - back;
                continue;
            }
            ASSERT_TRUE(held) << "frame " << seen.size() - back;
            EXPECT_EQ(Bytes(held->bytes.begin(), held->bytes.end()), bytes);
            EXPECT_EQ(held->header.frame_length, LENGTH_44100);
        }
    }
    EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
