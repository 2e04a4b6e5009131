// The host's pipeline on streams the add-on cannot take as they are: one or two frames,
// formats that change part-way, free format, and the damaged streams of the test vectors.
#include <gtest/gtest.h>

#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

struct ShortCase {
    const char* stream;
    int frames;
};

void PrintTo(const ShortCase& c, std::ostream* out)
{
    *out << c.stream << ", " << c.frames << " frames";
}

class ShortStream : public testing::TestWithParam<ShortCase> {};

// Made up with silent frames and cut back: the frames decode to what they decode to at the
// start of the whole stream.
TEST_P(ShortStream, DecodesToTheStartOfTheWholeStream)
{
    const Bytes stream = read_file(vector_path(GetParam().stream));
    const PipelineResult whole = decode_through_pipeline(stream);
    ASSERT_FALSE(whole.error.has_value()) << *whole.error;
    const Bytes prefix = first_frames(stream, GetParam().frames);
    const PipelineResult part = decode_through_pipeline(prefix);
    ASSERT_FALSE(part.error.has_value()) << *part.error;
    ASSERT_TRUE(part.format.has_value());

    MemorySource source(prefix);
    FrameScanner frames(source);
    while (frames.next()) {
    }
    const std::size_t bytes =
        frames.info().samples * 2 * static_cast<std::size_t>(part.format->channels);
    ASSERT_GE(whole.pcm.size(), bytes);
    EXPECT_EQ(part.pcm.size(), bytes);
    EXPECT_TRUE(std::equal(part.pcm.begin(), part.pcm.end(), whole.pcm.begin()));
}

INSTANTIATE_TEST_SUITE_P(Streams, ShortStream,
                         testing::Values(ShortCase{"conformance/l1-fl1.bit", 1},
                                         ShortCase{"conformance/l1-fl1.bit", 2},
                                         ShortCase{"conformance/l2-fl10.bit", 1},
                                         ShortCase{"conformance/l2-fl10.bit", 2},
                                         ShortCase{"conformance/l3-si.bit", 1},
                                         ShortCase{"conformance/l3-si.bit", 2},
                                         ShortCase{"generated/shine-8000-mono.mp3", 1},
                                         ShortCase{"generated/shine-8000-mono.mp3", 2}));

TEST(FormatChange, ASamplingRateChangeEndsTheOutputThere)
{
    const HeaderBytes at_44100 = {0xFF, 0xFD, 0xA0, 0x04};  // Layer II, 626 bytes
    const HeaderBytes at_48000 = {0xFF, 0xFD, 0xA4, 0x04};  // Layer II, 576 bytes
    const PipelineResult decoded = decode_through_pipeline(
        concat({silent_frames(at_44100, 626, 4), silent_frames(at_48000, 576, 4)}));
    ASSERT_TRUE(decoded.error.has_value());
    EXPECT_EQ(*decoded.error, "the sampling rate changes from 44100 Hz to 48000 Hz at 0.104 s "
                              "(byte 2504); the output stops there");
    EXPECT_EQ(decoded.format->frame_rate, 44100);
    EXPECT_EQ(decoded.pcm.size(), 4u * 1152 * 4);
}

// A stream whose layer changes while its sampling rate and channel count go on (streams
// joined end to end): each part is decoded by a decoder of its own, so the output is the
// parts decoded alone, one after the other. The Layer II part of 47 frames ends inside a
// chunk of three, where a single decoder's chunk of two Layer II frames and a Layer III one
// failed the add-on's sync check and lost the three; the two-frame part must be made up
// with silent frames to be decoded at all, and cut back. LAME's tag describes the part it
// begins: its padding goes where that part ends.
struct JoinPart {
    const char* stream;
    int frames;  // its first frames; 0 for the whole file, a VBR header frame included
};

struct JoinCase {
    const char* name;
    std::vector<JoinPart> parts;
    bool gapless;
};

void PrintTo(const JoinCase& c, std::ostream* out)
{
    *out << c.name;
}

class LayerChange : public testing::TestWithParam<JoinCase> {};

TEST_P(LayerChange, DecodesAsThePartsDecodeAlone)
{
    Bytes joined;
    Bytes expected;
    for (const JoinPart& part : GetParam().parts) {
        const Bytes whole = read_file(vector_path(part.stream));
        const Bytes bytes = part.frames == 0 ? whole : first_frames(whole, part.frames);
        const PipelineResult alone = decode_through_pipeline(bytes, GetParam().gapless);
        ASSERT_FALSE(alone.error.has_value()) << *alone.error;
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        expected.insert(expected.end(), alone.pcm.begin(), alone.pcm.end());
    }
    const PipelineResult decoded = decode_through_pipeline(joined, GetParam().gapless);
    ASSERT_FALSE(decoded.error.has_value()) << *decoded.error;
    EXPECT_TRUE(decoded.finished);
    EXPECT_TRUE(decoded.notices.empty());
    ASSERT_EQ(decoded.pcm.size(), expected.size());
    EXPECT_TRUE(decoded.pcm == expected);
}

const char* const L2_44100 = "conformance/l2-fl11.bit";      // stereo, 49 frames
const char* const L3_44100 = "conformance/l3-hecommon.bit";  // stereo, 30 frames
const char* const TAGGED_L3_44100 = "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit";

INSTANTIATE_TEST_SUITE_P(
    Streams, LayerChange,
    testing::Values(
        JoinCase{"LayerIIThenLayerIII", {{L2_44100, 47}, {L3_44100, 0}}, true},
        JoinCase{"LayerIIIThenLayerII", {{L3_44100, 0}, {L2_44100, 0}}, true},
        JoinCase{"AShortPartBetween", {{L2_44100, 10}, {L3_44100, 2}, {L2_44100, 7}}, true},
        JoinCase{"TaggedThenLayerII", {{TAGGED_L3_44100, 0}, {L2_44100, 0}}, true},
        JoinCase{"TaggedThenLayerIIKeptWhole", {{TAGGED_L3_44100, 0}, {L2_44100, 0}}, false}),
    [](const testing::TestParamInfo<JoinCase>& test) { return test.param.name; });

// Frame 26 of this copy of l3-compl says joint stereo in a mono stream, and the stream's last
// frame is cut: only those two are lost. Against the reference decoder's output for l3-compl,
// everything is within 1 but for the three frames after the damaged one, whose main data lies
// partly in it, and the one after them, whose overlap they feed.
TEST(DamagedHeader, CostsOnlyItsFrame)
{
    const PipelineResult decoded = decode_through_pipeline(
        read_file(vector_path("streams/l3-nonstandard-compl-sideinfo-size.bit")));
    ASSERT_FALSE(decoded.error.has_value()) << *decoded.error;
    EXPECT_EQ(
        decoded.notices,
        (std::vector<std::string>{
            "a damaged frame at 0.624 s (byte 4992) is left out: its header "
            "says 2 channels in a stream of 1 channel, and no frame after "
            "it does",
            "the input ends inside a frame, 169 bytes short: the frame at 5.160 s (byte 41472) is "
            "left out"}));
    constexpr std::size_t FRAME = 1152;
    constexpr std::size_t DAMAGED = 26;
    constexpr std::size_t WHOLE_FRAMES = 216;  // the stream's, the cut one not counted
    const std::vector<int16_t> ours = samples_of(decoded.pcm);
    ASSERT_EQ(ours.size(), (WHOLE_FRAMES - 1) * FRAME);
    const std::vector<int16_t> theirs =
        samples_of(read_file(vector_path("conformance/l3-compl.pcm")));
    ASSERT_GE(theirs.size(), WHOLE_FRAMES * FRAME);
    for (std::size_t frame = 0; frame < WHOLE_FRAMES - 1; frame++) {
        if (frame >= DAMAGED && frame < DAMAGED + 4)
            continue;
        const std::size_t reference = frame < DAMAGED ? frame : frame + 1;
        for (std::size_t i = 0; i < FRAME; i++)
            ASSERT_LE(std::abs(ours[frame * FRAME + i] - theirs[reference * FRAME + i]), 1)
                << "frame " << frame << ", sample " << i;
    }
}

// The free-format vector: three Layer I frames at 32 kHz, which decode as the first three
// frames of the conformance stream they were made from (their CRC words still those of its
// bit rate, so that they are wrong throughout and go unchecked), then frames at 44.1 kHz, where
// a change of sampling rate ends the output.
TEST(FreeFormat, TheVectorDecodesUpToItsChangeOfSamplingRate)
{
    const PipelineResult decoded =
        decode_through_pipeline(read_file(vector_path("streams/l2-nonstandard-fl1_fl2_ff.bit")));
    ASSERT_TRUE(decoded.error.has_value());
    EXPECT_EQ(*decoded.error, "the sampling rate changes from 32000 Hz to 44100 Hz at 0.036 s "
                              "(byte 1728); the output stops there");
    const Bytes standard =
        decode_through_pipeline(read_file(vector_path("conformance/l1-fl1.bit"))).pcm;
    ASSERT_EQ(decoded.pcm.size(), 3u * 384 * 2 * 2);
    EXPECT_TRUE(std::equal(decoded.pcm.begin(), decoded.pcm.end(), standard.begin()));
}

// Damaged, cut and illegal streams: PCM or a clear error, never a crash (the sanitizer builds
// run this too).
TEST(DamagedStreams, EndWithPcmOrAnError)
{
    for (const auto& entry : std::filesystem::directory_iterator(vector_path("streams"))) {
        SCOPED_TRACE(entry.path().filename().string());
        const PipelineResult decoded = decode_through_pipeline(read_file(entry.path()));
        if (decoded.error)
            EXPECT_FALSE(decoded.error->empty());
        else
            EXPECT_FALSE(decoded.pcm.empty());
        EXPECT_EQ(decoded.format.has_value(), decoded.finished);
    }
}

}  // namespace
