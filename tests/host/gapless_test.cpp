// Gapless output: LAME's encoder delay and padding, with the decoder's own delay, trimmed so
// that a stream comes out with exactly the samples its encoder was given, and in their place.
#include <gtest/gtest.h>

#include <numeric>

#include "gapless_trimmer.h"
#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

const char* const LAME_STREAM = "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit";
// Its tag: 316 audio frames, encoder delay 576, padding 576.
constexpr std::size_t ANNOUNCED_SAMPLES = 316 * 1152 - 576 - 576;
constexpr std::size_t STEREO = 4;  // bytes per sample frame

TEST(Gapless, TheLameStreamComesOutWithTheSampleCountItsTagAnnounces)
{
    const Bytes stream = read_file(vector_path(LAME_STREAM));
    const PipelineResult gapless = decode_through_pipeline(stream);
    ASSERT_FALSE(gapless.error.has_value()) << *gapless.error;
    EXPECT_EQ(gapless.pcm.size(), ANNOUNCED_SAMPLES * STEREO);

    // The same samples as without trimming, from the delays on.
    const PipelineResult whole = decode_through_pipeline(stream, false);
    ASSERT_EQ(whole.pcm.size(), 316u * 1152 * STEREO);
    const auto first = static_cast<std::ptrdiff_t>((576 + DECODER_DELAY) * STEREO);
    EXPECT_TRUE(std::equal(gapless.pcm.begin(), gapless.pcm.end(), whole.pcm.begin() + first));
}

// The stream was encoded from the reference PCM of l3-sin1k0db (362880 stereo samples): the
// trimmed output lines up with it sample for sample, so the decoder delay is right. Any other
// delay shifts the output against its source and the difference grows.
TEST(Gapless, TheTrimmedOutputLinesUpWithTheEncodersInput)
{
    const std::vector<int16_t> output =
        samples_of(decode_through_pipeline(read_file(vector_path(LAME_STREAM))).pcm);
    const std::vector<int16_t> source =
        samples_of(read_file(vector_path("conformance/l3-sin1k0db.pcm")));
    ASSERT_EQ(output.size(), source.size());

    const auto difference = [&](int shift) {
        double sum = 0;
        for (std::size_t i = 16; i + 16 < source.size(); i++) {
            const double d =
                output[i] -
                source[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + 2 * shift)];
            sum += d * d;
        }
        return sum;
    };
    const double aligned = difference(0);
    for (int shift = -8; shift <= 8; shift++) {
        if (shift != 0) {
            EXPECT_LT(aligned, difference(shift)) << "shifted by " << shift << " samples";
        }
    }
}

struct SpanCase {
    const char* name;
    std::optional<GaplessInfo> lame;
    std::optional<std::uint32_t> announced;  // the VBR header's frame count
    std::uint64_t frames;                    // audio frames in the stream, 1152 samples each
    std::optional<std::uint64_t> change;     // a format change after this many samples
    bool gapless;
    OutputSpan expected;
};

void PrintTo(const SpanCase& c, std::ostream* out)
{
    *out << c.name;
}

class Span : public testing::TestWithParam<SpanCase> {};

TEST_P(Span, KeepsTheStreamsOwnSamples)
{
    const SpanCase& c = GetParam();
    StreamInfo info;
    info.frames = c.frames;
    info.samples = c.frames * 1152;
    info.gapless = c.lame;
    if (c.lame || c.announced)
        info.vbr_header = VbrHeader{VbrHeaderKind::info, c.announced, std::nullopt};
    if (c.change)
        info.format_change = FormatChange{*c.change, 0, "", ""};
    const OutputSpan span = output_span(info, c.gapless);
    EXPECT_EQ(span.begin, c.expected.begin);
    EXPECT_EQ(span.end, c.expected.end);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Span,
    testing::Values(
        SpanCase{"NoLameTag", std::nullopt, 10, 10, std::nullopt, true, {0, 11520}},
        SpanCase{"AsAnnounced", GaplessInfo{576, 1000}, 10, 10, std::nullopt, true, {1105, 11049}},
        SpanCase{"GaplessOff", GaplessInfo{576, 1000}, 10, 10, std::nullopt, false, {0, 11520}},
        // A cut or extended stream: its end is not where the tag put the padding.
        SpanCase{"CutStream", GaplessInfo{576, 1000}, 10, 8, std::nullopt, true, {1105, 9216}},
        SpanCase{"LongerStream", GaplessInfo{576, 1000}, 10, 12, std::nullopt, true, {1105, 13824}},
        // A tag emptied of its frame count, or without one, takes the stream as it is.
        SpanCase{"NoFrameCount",
                 GaplessInfo{576, 1000},
                 std::nullopt,
                 10,
                 std::nullopt,
                 true,
                 {1105, 11049}},
        SpanCase{
            "ZeroFrameCount", GaplessInfo{576, 1000}, 0, 10, std::nullopt, true, {1105, 11049}},
        // Padding the decoder delay already pushed out of the output leaves nothing to cut.
        SpanCase{"PaddingWithinTheDecoderDelay",
                 GaplessInfo{576, 300},
                 10,
                 10,
                 std::nullopt,
                 true,
                 {1105, 11520}},
        SpanCase{"DelaysLongerThanTheStream",
                 GaplessInfo{4000, 4000},
                 2,
                 2,
                 std::nullopt,
                 true,
                 {2304, 2304}},
        SpanCase{"FormatChange", GaplessInfo{576, 1000}, 10, 10, 4608, true, {1105, 4608}},
        SpanCase{
            "FormatChangeWithoutGapless", std::nullopt, std::nullopt, 10, 4608, true, {0, 4608}}),
    [](const testing::TestParamInfo<SpanCase>& test) { return test.param.name; });

class CollectingSink final : public PcmSink {
public:
    void write(std::span<const std::uint8_t> pcm) override
    {
        bytes.insert(bytes.end(), pcm.begin(), pcm.end());
    }
    void finish() override {}
    Bytes bytes;
};

class Pieces : public testing::TestWithParam<std::size_t> {};

// However the PCM arrives, exactly the span is written, in order.
TEST_P(Pieces, TheTrimmerWritesTheSpanWhateverThePieces)
{
    StreamInfo info;
    info.frames = 20;
    info.samples = 20 * 1152;
    info.gapless = GaplessInfo{1000, 2000};
    info.vbr_header = VbrHeader{VbrHeaderKind::info, 20, std::nullopt};
    const OutputSpan span = output_span(info, true);

    std::vector<std::uint8_t> pcm(info.samples * STEREO);
    std::iota(pcm.begin(), pcm.end(), std::uint8_t{0});
    CollectingSink sink;
    GaplessTrimmer trimmer(sink, 2, info, true);
    const std::size_t piece = GetParam() * STEREO;
    for (std::size_t at = 0; at < pcm.size(); at += piece)
        trimmer.write(std::span(pcm).subspan(at, std::min(piece, pcm.size() - at)));
    trimmer.finish();
    const Bytes expected(pcm.begin() + static_cast<std::ptrdiff_t>(span.begin * STEREO),
                         pcm.begin() + static_cast<std::ptrdiff_t>(span.end * STEREO));
    EXPECT_TRUE(sink.bytes == expected);
}

INSTANTIATE_TEST_SUITE_P(SampleFrames, Pieces, testing::Values(1, 7, 1152, 4096, 20 * 1152));

}  // namespace
