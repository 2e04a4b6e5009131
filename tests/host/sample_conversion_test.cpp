// The add-on's floats as 16-, 24- and 32-bit samples: rounded to nearest, clipped at full
// scale, optionally with TPDF dither, or at 16 bits truncated as the add-on's own samples;
// floats pass through.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "sample_conversion.h"

using namespace mpa_host;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes float_bytes(const std::vector<float>& samples)
{
    Bytes bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// The little-endian signed samples of width bytes in bytes.
std::vector<std::int64_t> integers(const Bytes& bytes, std::size_t width)
{
    std::vector<std::int64_t> values;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        std::uint64_t value = 0;
        for (std::size_t i = width; i > 0; i--)
            value = value << 8 | bytes[at + i - 1];
        const std::uint64_t sign = std::uint64_t{1} << (8 * width - 1);
        values.push_back(static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign));
    }
    return values;
}

std::vector<std::int64_t> converted(SampleFormat target, Dither dither,
                                    const std::vector<float>& samples)
{
    SampleConverter converter(target, dither);
    Bytes out;
    converter.convert(float_bytes(samples), out);
    EXPECT_EQ(out.size(), samples.size() * sample_bytes(target));
    return integers(out, sample_bytes(target));
}

struct RoundingCase {
    const char* name;
    float sample;
    std::int64_t at_24_bits;
    std::int64_t at_32_bits;
    std::int64_t at_16_bits;
    std::int64_t at_16_bits_truncated;
};

void PrintTo(const RoundingCase& c, std::ostream* out)
{
    *out << c.name;
}

class Rounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(Rounding, GivesTheNearestSampleClippedAtFullScale)
{
    const RoundingCase& c = GetParam();
    EXPECT_EQ(converted(SampleFormat::int16, Dither::none, {c.sample}).at(0), c.at_16_bits);
    SampleConverter truncating(SampleFormat::int16, Dither::none, mpa_host::Rounding::truncated);
    Bytes out;
    truncating.convert(float_bytes({c.sample}), out);
    EXPECT_EQ(integers(out, 2).at(0), c.at_16_bits_truncated);
    EXPECT_EQ(converted(SampleFormat::int24, Dither::none, {c.sample}).at(0), c.at_24_bits);
    EXPECT_EQ(converted(SampleFormat::int32, Dither::none, {c.sample}).at(0), c.at_32_bits);
}

constexpr float LSB16 = 0x1p-15f;
constexpr float LSB24 = 0x1p-23f;
constexpr float LSB32 = 0x1p-31f;
constexpr float INF = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, Rounding,
    testing::Values(
        RoundingCase{"Zero", 0.0f, 0, 0, 0, 0},
        // Truncation would give 0 and -1 at 24 bits.
        RoundingCase{"ThreeQuartersOfAnLsbUp", 0.75f * LSB24, 1, 192, 0, 0},
        RoundingCase{"ThreeQuartersOfAnLsbDown", -0.75f * LSB24, -1, -192, 0, 0},
        RoundingCase{"BelowHalfAnLsb", 0.25f * LSB24, 0, 1 << 6, 0, 0},
        // A half goes away from zero, where the sum it was cut from lies.
        RoundingCase{"HalfUp", 2.5f * LSB24, 3, 5 << 7, 0, 0},
        RoundingCase{"HalfDown", -2.5f * LSB24, -3, -(5 << 7), 0, 0},
        RoundingCase{"HalfAt32Bits", 6.5f * LSB32, 0, 7, 0, 0},
        RoundingCase{"ThreeQuartersOf16BitLsbDown", -0.75f * LSB16, -192, -49152, -1, 0},
        RoundingCase{"HalfAt16Bits", 2.5f * LSB16, 640, 163840, 3, 2},
        RoundingCase{"NegativeHalfAt16Bits", -2.5f * LSB16, -640, -163840, -3, -2},
        // Half less a float's last bit: added to a half in float, it would round up to 1.
        RoundingCase{"JustBelowHalfAt16Bits", 0x1.fffffep-2f * LSB16, 128, 32768, 0, 0},
        RoundingCase{"HalfBelowFullScaleAt16Bits", 32767.5f * LSB16, 8388480, 2147450880, 32767,
                     32767},
        RoundingCase{"HalfAboveNegativeFullScaleAt16Bits", -32767.5f * LSB16, -8388480, -2147450880,
                     -32768, -32767},
        RoundingCase{"LoudestBelowFullScale", 1.0f - LSB24, 8388607, 2147483392, 32767, 32767},
        // Rounds up to full scale at 24 bits, which must clip, not wrap to negative.
        RoundingCase{"HalfAnLsbBelowFullScale", 1.0f - 0.5f * LSB24, 8388607, 2147483520, 32767,
                     32767},
        RoundingCase{"FullScaleClips", 1.0f, 8388607, 2147483647, 32767, 32767},
        RoundingCase{"NegativeFullScale", -1.0f, -8388608, -2147483648LL, -32768, -32768},
        RoundingCase{"AboveFullScaleClips", 1.75f, 8388607, 2147483647, 32767, 32767},
        RoundingCase{"BelowNegativeFullScaleClips", -3.0f, -8388608, -2147483648LL, -32768, -32768},
        RoundingCase{"Infinity", INF, 8388607, 2147483647, 32767, 32767},
        RoundingCase{"NegativeInfinity", -INF, -8388608, -2147483648LL, -32768, -32768},
        RoundingCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0}),
    [](const testing::TestParamInfo<RoundingCase>& test) { return test.param.name; });

TEST(SampleConversion, WritesLittleEndianSamples)
{
    SampleConverter to24(SampleFormat::int24, Dither::none);
    Bytes out;
    to24.convert(float_bytes({-2 * LSB24, 0x123456 * LSB24}), out);
    EXPECT_EQ(out, (Bytes{0xFE, 0xFF, 0xFF, 0x56, 0x34, 0x12}));

    const std::vector<float> floats{0.5f, -LSB32, 1.5f, -INF};
    SampleConverter to_float(SampleFormat::float32, Dither::tpdf);
    out.clear();
    to_float.convert(float_bytes(floats), out);
    ASSERT_EQ(out.size(), 16u);
    for (std::size_t i = 0; i < floats.size(); i++) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(floats[i]);
        EXPECT_EQ(out[4 * i], bits & 0xFF);
        EXPECT_EQ(out[4 * i + 3], bits >> 24);
    }
}

// Two uniform values of one LSB summed: the dithered sample of a value on the grid is the value
// itself three times in four, one LSB above or below once in eight each, and never further.
TEST(SampleConversion, TpdfDitherSpreadsOneLsbEachWayAsATriangle)
{
    constexpr int COUNT = 80000;
    for (const SampleFormat target : {SampleFormat::int24, SampleFormat::int32}) {
        const std::int64_t grid = 1000;
        const float sample = target == SampleFormat::int24 ? grid * LSB24 : grid * LSB32;
        const auto dithered = converted(target, Dither::tpdf, std::vector<float>(COUNT, sample));
        std::map<std::int64_t, int> counts;
        for (const std::int64_t value : dithered)
            counts[value - grid]++;
        ASSERT_EQ(counts.size(), 3u);
        EXPECT_NEAR(counts[-1], COUNT / 8, COUNT / 100);
        EXPECT_NEAR(counts[0], COUNT * 3 / 4, COUNT / 100);
        EXPECT_NEAR(counts[1], COUNT / 8, COUNT / 100);
        // The same input gives the same samples: each converter starts from the same seed.
        EXPECT_EQ(converted(target, Dither::tpdf, std::vector<float>(COUNT, sample)), dithered);
    }
}

// Off the grid the dither still moves a sample by at most one LSB from its rounding, and on
// average not at all: its mean stays on the value it dithers.
TEST(SampleConversion, DitherKeepsEachSampleWithinOneLsbOfItsRounding)
{
    std::vector<float> ramp;
    for (int i = 0; i < 40000; i++)
        ramp.push_back((static_cast<float>(i % 400) / 16.0f - 12.0f) * LSB24);
    const auto plain = converted(SampleFormat::int24, Dither::none, ramp);
    const auto dithered = converted(SampleFormat::int24, Dither::tpdf, ramp);
    double error = 0;
    for (std::size_t i = 0; i < ramp.size(); i++) {
        EXPECT_LE(std::abs(dithered[i] - plain[i]), 1) << i;
        error += static_cast<double>(dithered[i]) - static_cast<double>(ramp[i]) / LSB24;
    }
    EXPECT_NEAR(error / static_cast<double>(ramp.size()), 0.0, 0.01);
}

}  // namespace
