// The compliance streams, and the other streams with a reference decoder's output, decoded
// through the loaded image: every sample within 1 of the reference, PSNR at least 92.5 dB,
// and exactly the PCM of the decodable frames; decoded to floats, the 16-bit PCM again when
// truncated, and closer to the reference when rounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

struct Stream {
    const char* name;
    int frames;  // frames that yield PCM
    int samples_per_frame;
    int stereo_frames;  // of those, the frames with two channels
    const char* why;
    const char* folder = "conformance";

    int64_t expected_samples() const { return int64_t{frames + stereo_frames} * samples_per_frame; }
};

void PrintTo(const Stream& c, std::ostream* out)
{
    *out << c.name;
}

// Truncation toward zero leaves a correct decoder about 93.3 dB from the reference.
constexpr double MIN_PSNR = 92.5;
// The references are rounded: floats rounded to 16 bits miss them only where a sum lies
// within a hair of a half, 110 to 136 dB from them.
constexpr double MIN_ROUNDED_PSNR = 105;

struct Closeness {
    std::size_t compared = 0;
    std::size_t differing = 0;
    int max_difference = 0;
    double squared_error = 0;
    double psnr = std::numeric_limits<double>::infinity();
};

// Over the samples both have: the reference may run on past the last frame with zero padding.
Closeness closeness(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference)
{
    const std::size_t compared = std::min(decoded.size(), reference.size());
    Closeness c;
    c.compared = compared;
    for (std::size_t i = 0; i < compared; i++) {
        const int difference = std::abs(decoded[i] - reference[i]);
        c.differing += difference != 0;
        c.max_difference = std::max(c.max_difference, difference);
        c.squared_error += double(difference) * difference;
    }
    if (c.squared_error > 0)
        c.psnr = 10 * std::log10(32767.0 * 32767.0 * double(compared) / c.squared_error);
    return c;
}

std::vector<int16_t> reference_of(const Stream& stream)
{
    const std::string name = std::string(stream.folder) + "/" + stream.name + ".pcm";
    return samples_of(read_file(vector_path(name)));
}

std::filesystem::path stream_path(const Stream& stream)
{
    return vector_path(std::string(stream.folder) + "/" + stream.name + ".bit");
}

class Conformance : public testing::TestWithParam<Stream> {};

TEST_P(Conformance, MatchesTheReferencePcm)
{
    const Stream& stream = GetParam();
    const std::vector<int16_t> decoded = samples_of(decode_stream_file(stream_path(stream)));
    const std::vector<int16_t> reference = reference_of(stream);

    EXPECT_EQ(static_cast<int64_t>(decoded.size()), stream.expected_samples()) << stream.why;

    const Closeness c = closeness(decoded, reference);
    ASSERT_GT(c.compared, 0u);
    std::cout << stream.name << ": PSNR " << c.psnr << " dB, max difference " << c.max_difference
              << ", " << c.compared << " samples compared\n";
    EXPECT_LE(c.max_difference, 1) << stream.why;
    EXPECT_GE(c.psnr, MIN_PSNR) << stream.why;
}

// A host that asks for floats gets the samples of the 16-bit PCM with what truncation cut
// off: truncated, each float gives the 16-bit sample back; rounded to nearest, every sample
// is within 1 of the reference and the whole is at least as close as the 16-bit PCM.
TEST_P(Conformance, FloatOutputTruncatesToThe16BitPcmAndRoundsCloser)
{
    const Stream& stream = GetParam();
    const NegotiatedPcm decoded = decode_stream_as(stream_path(stream), B_AUDIO_FLOAT);
    EXPECT_EQ(decoded.format.format, B_AUDIO_FLOAT);
    const std::vector<float> floats = floats_of(decoded.pcm);
    const std::vector<int16_t> shorts = samples_of(decode_stream_file(stream_path(stream)));
    ASSERT_EQ(floats.size(), shorts.size());

    const std::vector<int16_t> truncated = samples16_of(floats, std::trunc);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shorts.size(); i++)
        differing += truncated[i] != shorts[i];
    EXPECT_EQ(differing, 0u) << "of " << shorts.size() << " samples";

    const std::vector<int16_t> reference = reference_of(stream);
    const Closeness by_truncation = closeness(shorts, reference);
    const Closeness by_rounding = closeness(samples16_of(floats, std::round), reference);
    std::cout << stream.name << ": floats rounded: PSNR " << by_rounding.psnr << " dB, "
              << by_rounding.differing << " samples off by up to " << by_rounding.max_difference
              << "; truncated: " << by_truncation.psnr << " dB, " << by_truncation.differing
              << " off by up to " << by_truncation.max_difference << ", of "
              << by_truncation.compared << "\n";
    EXPECT_LE(by_rounding.max_difference, 1) << stream.why;
    EXPECT_LE(by_rounding.squared_error, by_truncation.squared_error) << stream.why;
    EXPECT_GE(by_rounding.psnr, MIN_ROUNDED_PSNR) << stream.why;
}

// The floats a host gets are the engine's own from the first frame on, though that frame was
// decoded before the host chose its samples.
TEST(FloatOutput, IsTheEnginesFloatsFromTheFirstFrameOn)
{
    static std::once_flag tables;
    std::call_once(tables, InitTelvar);
    for (const char* name :
         {"conformance/l1-fl5.bit", "conformance/l2-fl13.bit", "conformance/l3-si_block.bit"}) {
        SCOPED_TRACE(name);
        const Bytes floats = decode_stream_as(vector_path(name), B_AUDIO_FLOAT).pcm;
        ASSERT_FALSE(floats.empty());
        EXPECT_TRUE(floats == decode_with_engine(read_file(vector_path(name)), SAMPLES_FLOAT32));
    }
}

// A loud master whose sums pass full scale: the 16-bit samples saturate there, the floats go
// beyond 1.0 and still truncate to the saturated samples.
TEST(FloatOutput, KeepsPeaksAboveFullScale)
{
    const std::filesystem::path stream = vector_path("long/MEANDR90.mp3");
    const std::vector<float> floats = floats_of(decode_stream_as(stream, B_AUDIO_FLOAT).pcm);
    const std::vector<int16_t> shorts = samples_of(decode_stream_file(stream));
    ASSERT_EQ(floats.size(), shorts.size());
    EXPECT_TRUE(samples16_of(floats, std::trunc) == shorts);
    std::size_t beyond = 0;
    float peak = 0;
    for (std::size_t i = 0; i < floats.size(); i++) {
        peak = std::max(peak, std::abs(floats[i]));
        if (std::abs(floats[i]) > 1.0f) {
            beyond++;
            EXPECT_EQ(shorts[i], floats[i] > 0 ? 32767 : -32768) << "sample " << i;
        }
    }
    EXPECT_EQ(beyond, 74u);
    EXPECT_GT(peak, 1.2f);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Conformance,
    testing::Values(
        Stream{"l1-fl1", 49, 384, 49, "Layer I 32 kHz: stereo and every joint-stereo bound, CRC"},
        Stream{"l1-fl2", 49, 384, 49, "Layer I 44.1 kHz: stereo and every joint-stereo bound"},
        Stream{"l1-fl3", 49, 384, 49, "Layer I 48 kHz: stereo and every joint-stereo bound"},
        Stream{"l1-fl4", 49, 384, 0, "Layer I mono at the lowest bit rate, 32 kbit/s"},
        Stream{"l1-fl5", 49, 384, 49, "Layer I dual channel at the highest bit rate, 448 kbit/s"},
        Stream{"l1-fl6", 49, 384, 49, "Layer I 44.1 kHz stereo with CRC"},
        Stream{"l1-fl8", 49, 384, 49, "Layer I stereo without CRC"},
        Stream{"l2-fl10", 49, 1152, 49, "Layer II 32 kHz: stereo and every joint-stereo bound"},
        Stream{"l2-fl11", 49, 1152, 49, "Layer II 44.1 kHz: stereo and every joint-stereo bound"},
        Stream{"l2-fl12", 49, 1152, 49, "Layer II 48 kHz: stereo and every joint-stereo bound"},
        Stream{"l2-fl13", 49, 1152, 0, "Layer II mono at 32 kbit/s: the small allocation tables"},
        Stream{"l2-fl14", 16, 1152, 16, "Layer II dual channel at 384 kbit/s"},
        Stream{"l2-fl15", 16, 1152, 16, "Layer II stereo at 384 kbit/s"},
        Stream{"l2-test32", 63, 1152, 63, "Layer II at a lower sampling frequency, 24 kHz"},
        Stream{"l3-compl", 216, 1152, 0, "Layer III 48 kHz mono; a cut frame ends the file"},
        Stream{"l3-he_32khz", 150, 1152, 0, "Layer III 32 kHz mono through every bit rate"},
        Stream{"l3-he_48khz", 150, 1152, 0, "Layer III 48 kHz mono through every bit rate"},
        Stream{"l3-he_mode", 128, 1152, 100, "Layer III mode changes: mono, stereo, dual, MS/IS"},
        Stream{"l3-hecommon", 30, 1152, 30, "Layer III stereo with CRC and emphasis changes"},
        Stream{"l3-si", 118, 1152, 0, "Layer III side information"},
        Stream{"l3-si_block", 64, 1152, 0, "Layer III block types in the side information"},
        Stream{"l3-si_huff", 75, 1152, 0,
               "Layer III Huffman table choices in the side information"},
        // Junk before the first header, and the first two of 317 frames reach for main data
        // before the start of the file, so they yield no PCM.
        Stream{"l3-sin1k0db", 315, 1152, 315, "Layer III stream cut out of a longer one"},
        Stream{"M2L3_bitrate_16_all", 476, 576, 0, "MPEG-2 Layer III 16 kHz at every bit rate"},
        Stream{"M2L3_bitrate_22_all", 476, 576, 0, "MPEG-2 Layer III 22.05 kHz at every bit rate"},
        Stream{"M2L3_compl24", 212, 576, 0, "MPEG-2 Layer III 24 kHz mono, 128 kbit/s"},
        Stream{"l3-test45", 822, 576, 822,
               "MPEG-2 Layer III 22.05 kHz intensity stereo: positions up to 30 and top bands "
               "above bands under the bound",
               "intensity"}),
    [](const testing::TestParamInfo<Stream>& test) {
        std::string name = test.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// l2-test32 with one byte of frame 12's allocation damaged: the frame asks for more bits than
// it holds. It yields nothing and the stream goes on with frame 13, exactly as if frame 12 had
// been cut out of l2-test32. Against the reference without frame 12 that is exact but for the
// first 15 slots of frame 13, while the synthesis filter's 512 taps still reach into frame 11
// (the reference's into frame 12).
TEST(OverAllocatedFrame, IsLeftOutAndTheStreamGoesOnWithTheNext)
{
    constexpr std::size_t FRAME_BYTES = 768;
    constexpr std::size_t FRAME_SAMPLES = 1152 * 2;
    constexpr std::size_t DAMAGED = 12;
    constexpr std::size_t SYNTHESIS_MEMORY = 15 * 32 * 2;

    testing::internal::CaptureStderr();
    const Bytes decoded = decode_stream_file(vector_path("streams/l2-nonstandard-test32-size.bit"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Frame too small for its allocation: 6330 bits needed, 6144 held\n");

    Bytes cut = read_file(vector_path("conformance/l2-test32.bit"));
    ASSERT_EQ(cut.size(), 63 * FRAME_BYTES);
    cut.erase(cut.begin() + DAMAGED * FRAME_BYTES, cut.begin() + (DAMAGED + 1) * FRAME_BYTES);
    EXPECT_TRUE(decoded == decode_stream_bytes(cut));

    const std::vector<int16_t> samples = samples_of(decoded);
    std::vector<int16_t> reference =
        samples_of(read_file(vector_path("conformance/l2-test32.pcm")));
    reference.erase(reference.begin() + DAMAGED * FRAME_SAMPLES,
                    reference.begin() + (DAMAGED + 1) * FRAME_SAMPLES);
    ASSERT_EQ(samples.size(), 62 * FRAME_SAMPLES);
    ASSERT_EQ(samples.size(), reference.size());
    const std::size_t gap = DAMAGED * FRAME_SAMPLES;
    for (std::size_t i = 0; i < samples.size(); i++) {
        if (i < gap || i >= gap + SYNTHESIS_MEMORY) {
            ASSERT_LE(std::abs(samples[i] - reference[i]), 1) << "sample " << i;
        }
    }
}

}  // namespace
