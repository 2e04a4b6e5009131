// The library's output of every conformance stream against the full-accuracy test of
// ISO/IEC 11172-4: the RMS of the difference from the reference below 2^-15/sqrt(12) of full
// scale, and no sample off by more than 2^-14; for 16-bit samples rounded to nearest and for
// floats. The references are 16-bit, rounded and clipped: a float differs from them by their
// own rounding too, a uniform error of 1/sqrt(12) LSB RMS independent of the decoder's, whose
// power adds to the limit's; and it is clipped as they are. The figures are held here as the
// README's table shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "library_test_host.h"

using namespace mpa_host;

namespace {

// Of full scale, 1.0: the 16-bit LSB is 2^-15.
const double RMS_LIMIT = std::ldexp(1.0, -15) / std::sqrt(12.0);
const double MAX_LIMIT = std::ldexp(1.0, -14);
const double FLOAT_RMS_LIMIT = std::hypot(RMS_LIMIT, RMS_LIMIT);
constexpr double LSB = 1.0 / 32768;

struct Accuracy {
    double rms = 0;      // in 16-bit LSBs
    double maximum = 0;  // in 16-bit LSBs
};

// Over the samples both have: the reference may run on past the last frame with zero padding.
template <typename Sample>
Accuracy accuracy(const std::vector<Sample>& decoded, const std::vector<std::int16_t>& reference,
                  double scale)
{
    const std::size_t compared = std::min(decoded.size(), reference.size());
    double squares = 0;
    Accuracy a;
    for (std::size_t i = 0; i < compared; i++) {
        const double sample = std::clamp(double(decoded[i]) * scale, -32768.0, 32767.0);
        const double difference = std::abs(sample - double(reference[i]));
        squares += difference * difference;
        a.maximum = std::max(a.maximum, difference);
    }
    a.rms = std::sqrt(squares / double(std::max<std::size_t>(compared, 1)));
    return a;
}

struct Figures {
    const char* stream;
    Accuracy rounded;  // 16 bits
    Accuracy floats;
};

void PrintTo(const Figures& figures, std::ostream* out)
{
    *out << figures.stream;
}

class FullAccuracy : public testing::TestWithParam<Figures> {};

// l3-he_mode's reference as the stereo output has it: its 10 mono frames, 100 of two channels
// and 18 mono again, each mono sample in both channels.
std::vector<std::int16_t> as_stereo_output(const std::vector<std::int16_t>& reference)
{
    std::vector<std::int16_t> stereo;
    std::size_t at = 0;
    for (int frame = 0; frame < 128; frame++) {
        const bool mono = frame < 10 || frame >= 110;
        for (int i = 0; i < 1152 && at < reference.size(); i++) {
            const std::int16_t left = reference[at++];
            stereo.push_back(left);
            stereo.push_back(mono ? left : reference.at(at++));
        }
    }
    return stereo;
}

template <typename Sample>
std::vector<Sample> decoded(const std::string& stream, mpeg_audio::SampleType type)
{
    auto opened = mpeg_audio::Stream::open_file(vector_path("conformance/" + stream + ".bit"),
                                                library_options(false, type));
    return read_samples<Sample>(opened);
}

TEST_P(FullAccuracy, MeetsTheLimitsWithTheFiguresHeld)
{
    const std::string stream = GetParam().stream;
    std::vector<std::int16_t> reference =
        samples_of(read_file(vector_path("conformance/" + stream + ".pcm")));
    if (stream == "l3-he_mode")
        reference = as_stereo_output(reference);
    const Accuracy rounded =
        accuracy(decoded<std::int16_t>(stream, mpeg_audio::SampleType::int16), reference, 1);
    const Accuracy floats =
        accuracy(decoded<float>(stream, mpeg_audio::SampleType::float32), reference, 32768);
    char row[200];
    std::snprintf(row, sizeof row, "| `%s` | %.4f | %.0f | %.4f | %.4f |", stream.c_str(),
                  rounded.rms, rounded.maximum, floats.rms, floats.maximum);
    std::cout << row << "\n";
    EXPECT_LT(rounded.rms * LSB, RMS_LIMIT);
    EXPECT_LE(rounded.maximum * LSB, MAX_LIMIT);
    EXPECT_LT(floats.rms * LSB, FLOAT_RMS_LIMIT);
    EXPECT_LE(floats.maximum * LSB, MAX_LIMIT);
    EXPECT_NEAR(rounded.rms, GetParam().rounded.rms, 0.00005);
    EXPECT_EQ(rounded.maximum, GetParam().rounded.maximum);
    EXPECT_NEAR(floats.rms, GetParam().floats.rms, 0.00005);
    EXPECT_NEAR(floats.maximum, GetParam().floats.maximum, 0.00005);
}

INSTANTIATE_TEST_SUITE_P(
    Conformance, FullAccuracy,
    testing::Values(Figures{"l1-fl1", {0.0437, 1}, {0.2862, 0.5020}},
                    Figures{"l1-fl2", {0.0440, 1}, {0.2851, 0.5019}},
                    Figures{"l1-fl3", {0.0434, 1}, {0.2851, 0.5020}},
                    Figures{"l1-fl4", {0.0372, 1}, {0.2884, 0.5020}},
                    Figures{"l1-fl5", {0.0103, 1}, {0.2834, 0.5020}},
                    Figures{"l1-fl6", {0.0422, 1}, {0.2878, 0.5020}},
                    Figures{"l1-fl8", {0.0461, 1}, {0.2859, 0.5020}},
                    Figures{"l2-fl10", {0.0276, 1}, {0.2304, 0.5020}},
                    Figures{"l2-fl11", {0.0337, 1}, {0.2516, 0.5020}},
                    Figures{"l2-fl12", {0.0371, 1}, {0.2558, 0.5020}},
                    Figures{"l2-fl13", {0.0471, 1}, {0.2870, 0.5020}},
                    Figures{"l2-fl14", {0.0701, 1}, {0.2694, 0.5020}},
                    Figures{"l2-fl15", {0.0466, 1}, {0.2876, 0.5020}},
                    Figures{"l2-test32", {0.0000, 0}, {0.2260, 0.5000}},
                    Figures{"l3-compl", {0.0160, 1}, {0.2819, 0.5061}},
                    Figures{"l3-he_32khz", {0.0415, 1}, {0.2941, 0.5002}},
                    Figures{"l3-he_mode", {0.0464, 1}, {0.2903, 0.5020}},
                    Figures{"l3-he_48khz", {0.0415, 1}, {0.2941, 0.5002}},
                    Figures{"l3-hecommon", {0.0290, 1}, {0.2861, 0.5002}},
                    Figures{"l3-si", {0.0119, 1}, {0.2697, 0.5005}},
                    Figures{"l3-si_block", {0.0052, 1}, {0.2865, 0.5000}},
                    Figures{"l3-si_huff", {0.1059, 1}, {0.3051, 1.0000}},
                    Figures{"l3-sin1k0db", {0.0801, 1}, {0.2927, 1.0000}},
                    Figures{"M2L3_bitrate_16_all", {0.0414, 1}, {0.2845, 0.5020}},
                    Figures{"M2L3_bitrate_22_all", {0.0447, 1}, {0.2850, 0.5024}},
                    Figures{"M2L3_compl24", {0.0453, 1}, {0.2879, 0.5020}}),
    [](const testing::TestParamInfo<Figures>& test) {
        std::string name = test.param.stream;
        std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
        return name;
    });

}  // namespace
