// Mid/side and intensity stereo, and the alias-reduction butterflies.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "band_lines.h"
#include "layer3.h"

namespace {

// The expected factors are computed here and may differ from the tables' in the last bit, so
// rebuilt lines get a margin of a few rounding steps of a double near 1. Lines that must stay
// untouched are compared exactly instead.
constexpr Real TOLERANCE = 1e-15;
constexpr int RATE_44100 = 0;

// Being a struct, it copies both channels by plain assignment, so a test can keep the coded input
// beside the copy that is processed in place.
struct Spectrum {
    Real lines[2][GRANULE_LINES];
};

// A fixed seed repeats the same values on each run with a given library. The channels differ, so a
// line taken from the wrong one shows up.
Spectrum random_spectrum(unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<Real> value(-1.0, 1.0);
    Spectrum spectrum;
    for (auto& channel : spectrum.lines) {
        for (Real& line : channel) {
            line = value(generator);
        }
    }
    return spectrum;
}

class Layer3Stereo : public testing::Test {
protected:
    // GoogleTest runs this once before the first test of a suite. The parameterised fixtures below
    // inherit it, so the initialisers run again for those suites and must give the same tables
    // when repeated.
    static void SetUpTestSuite()
    {
        init_alias_tables();
        init_intensity_tables();
    }
};

TEST_F(Layer3Stereo, MidSideGivesSumAndDifferenceOfEveryLine)
{
    const Spectrum coded = random_spectrum(1);
    Spectrum spectrum = coded;
    // A line that is zero in both channels must come out as zero in both.
    spectrum.lines[0][100] = spectrum.lines[1][100] = 0.0;

    III_mid_side(spectrum.lines);

    for (int n = 0; n < GRANULE_LINES; n++) {
        // The inputs are read from the saved copy because the call has overwritten both lines.
        // Equality is exact since one addition and one subtraction are the whole calculation; no
        // factor of 1/sqrt(2) enters here.
        const Real mid = n == 100 ? 0.0 : coded.lines[0][n];
        const Real side = n == 100 ? 0.0 : coded.lines[1][n];
        ASSERT_EQ(spectrum.lines[0][n], mid + side) << n;
        ASSERT_EQ(spectrum.lines[1][n], mid - side) << n;
    }
}

// ---- Intensity factors ----

struct FactorCase {
    const char* name;
    int lsf;
    int ms_stereo;
    int scalefac_compress;  // bit 0: the LSF intensity scale
    // Written to all 39 entries, so band 21 borrowing band 20's entry makes no difference here.
    int position;
    int illegal;  // LSF: the illegal position of every band
    // False when the position is the illegal one: both channels then keep their coded lines, and
    // left and right are not looked at.
    bool coded;
    // Both factors multiply the coded left line; the coded right line is dropped.
    Real left;
    Real right;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's bytes.
void PrintTo(const FactorCase& c, std::ostream* os)
{
    *os << c.name;
}

class Layer3IntensityFactors : public Layer3Stereo,
                               public testing::WithParamInterface<FactorCase> {};

// These must stay above factor_cases, which reads them: run-time initialisation at namespace scope
// follows the order of definition.
const Real root_half = std::sqrt(0.5);
const Real root2 = std::sqrt(2.0);

// With t = tan(position * pi / 12), MPEG-1 gives the left t / (1 + t) and the right 1 / (1 + t):
// position 3 has t = 1, so 0.5 each, and position 6 a huge t, leaving about 6.1e-17 on the right,
// which TOLERANCE cannot tell from zero. In LSF an odd position p scales the left by base^((p + 1)
// / 2) and an even one the right by base^(p / 2), with base 2^-0.25 for scale 0 and 2^-0.5 for
// scale 1: position 7 at scale 1 gives 2^-2 = 0.25.
const FactorCase factor_cases[] = {
    {"Mpeg1Position0MovesTheBandRight", 0, 0, 0, 0, 0, true, 0.0, 1.0},
    {"Mpeg1Position3Halves", 0, 0, 0, 3, 0, true, 0.5, 0.5},
    {"Mpeg1Position6KeepsTheBandLeft", 0, 0, 0, 6, 0, true, 1.0, 6.1e-17},
    {"Mpeg1Position7LeavesTheBand", 0, 0, 0, 7, 0, false, 0.0, 0.0},
    {"Mpeg1UnderMidSideRaisedByRoot2", 0, 1, 0, 3, 0, true, root_half, root_half},
    {"Mpeg1UnderMidSidePosition0", 0, 1, 0, 0, 0, true, 0.0, root2},
    {"LsfScale1Position1", 1, 0, 1, 1, 31, true, root_half, 1.0},
    {"LsfScale1Position2", 1, 0, 1, 2, 31, true, 1.0, root_half},
    {"LsfScale0Position3", 1, 0, 0, 3, 31, true, root_half, 1.0},
    {"LsfScale0Position2", 1, 0, 0, 2, 31, true, 1.0, std::pow(2.0, -0.25)},
    {"LsfUnderMidSideRaisedByRoot2", 1, 1, 1, 1, 31, true, 1.0, root2},
    // Only the largest value of a band's field leaves it; 7 is an ordinary position.
    {"LsfPosition7IsCoded", 1, 0, 1, 7, 15, true, 0.25, 1.0},
    {"LsfPosition16IsCoded", 1, 0, 1, 16, 31, true, 1.0, std::pow(2.0, -4.0)},
    {"LsfPosition30IsCoded", 1, 0, 0, 30, 31, true, 1.0, std::pow(2.0, -3.75)},
    {"LsfScale1Position29", 1, 0, 1, 29, 31, true, std::pow(2.0, -7.5), 1.0},
    {"LsfIllegalPositionLeavesTheBand", 1, 0, 0, 31, 31, false, 0.0, 0.0},
    {"LsfIllegalPosition7LeavesTheBand", 1, 1, 1, 7, 7, false, 0.0, 0.0},
};

// A long block with every band at one position: every line of both channels is rebuilt
// from the left line with the case's factors, or stays as it was.
TEST_P(Layer3IntensityFactors, RebuildEveryLineOfTheBands)
{
    const FactorCase& c = GetParam();
    FrameInfo frame{};
    frame.lsf = c.lsf;
    frame.sample_rate_index = c.lsf ? 3 : RATE_44100;
    // The zeroed granule is a long block with max_band_long 0, so processing starts at band 0 and
    // covers the whole spectrum.
    GranuleInfo granule{};
    granule.scalefac_compress = c.scalefac_compress;
    std::array<int, 39> positions;
    positions.fill(c.position);
    std::array<int, 39> illegal;
    illegal.fill(c.illegal);
    const Spectrum coded = random_spectrum(2);
    Spectrum spectrum = coded;

    // MPEG-1 cases pass null for the illegal positions; there position 7 is the one that leaves a
    // band.
    III_intensity_stereo(spectrum.lines, positions.data(), c.lsf ? illegal.data() : nullptr,
                         granule, frame, c.ms_stereo);

    for (int n = 0; n < GRANULE_LINES; n++) {
        const Real v = coded.lines[0][n];
        if (c.coded) {
            ASSERT_NEAR(spectrum.lines[0][n], v * c.left, TOLERANCE) << n;
            ASSERT_NEAR(spectrum.lines[1][n], v * c.right, TOLERANCE) << n;
        } else {
            // One of these cases has ms_stereo set and still expects no change, so skipped bands
            // get no mid/side decoding in this call either.
            ASSERT_EQ(spectrum.lines[0][n], v) << n;
            ASSERT_EQ(spectrum.lines[1][n], coded.lines[1][n]) << n;
        }
    }
}

// With an empty prefix the case name alone identifies the test, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(, Layer3IntensityFactors, testing::ValuesIn(factor_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Intensity band rules ----

BandLines long_band(int band)
{
    return long_band_lines(RATE_44100, band);
}

BandLines short_band(int band, int window)
{
    return short_band_lines(RATE_44100, band, window);
}

// Both ends are included: long_bands(12, 21) gives ten bands. If from is above to, the list is
// empty.
std::vector<BandLines> long_bands(int from, int to)
{
    std::vector<BandLines> result;
    for (int band = from; band <= to; band++) {
        result.push_back(long_band(band));
    }
    return result;
}

std::vector<BandLines> short_bands(int from, int to, int window)
{
    std::vector<BandLines> result;
    for (int band = from; band <= to; band++) {
        result.push_back(short_band(band, window));
    }
    return result;
}

std::vector<BandLines> joined(std::initializer_list<std::vector<BandLines>> parts)
{
    std::vector<BandLines> result;
    for (const auto& part : parts) {
        result.insert(result.end(), part.begin(), part.end());
    }
    return result;
}

struct BandRuleCase {
    const char* name;
    int block_type;
    int mixed_block_flag;
    // Short bands are processed from this one up, window by window; 13 lies past the last band,
    // 12.
    std::array<int, 3> max_band;
    // Long bands are processed from this one up; 22 lies past the last band, 21.
    int max_band_long;
    // A pair is an inclusive range. Short blocks keep their entries at 3 * band + window: 34 is
    // band 11, window 1, and 36 to 38 are band 12. A mixed block has 8 long entries first, then
    // short bands from 3 on, so its entry 8 is band 3, window 0.
    std::vector<std::pair<int, int>> position_7;  // scale-factor entries set to 7, the rest 0
    std::vector<BandLines> moved;                 // lines that position 0 moves to the right
};

void PrintTo(const BandRuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Layer3IntensityBands : public Layer3Stereo,
                             public testing::WithParamInterface<BandRuleCase> {};

// The last band borrows the position of the band before it, even when the limit lies past it: with
// max_band_long 22 and entry 20 at 0, band 21 still moves. With short limits 0, 5 and 13, entries
// 36 to 38 are 7, yet band 12 moves in all three windows because entries 33 to 35 are 0. A mixed
// block's long part is handled when no window's limit exceeds 3, so limits 3, 4, 3 leave it out.
const BandRuleCase band_rule_cases[] = {
    {"LongBand21TakesBand20sPosition", 0, 0, {}, 22, {{0, 19}, {21, 21}}, {long_band(21)}},
    {"LongBand21IgnoresItsOwnEntry", 0, 0, {}, 21, {{21, 21}}, {long_band(21)}},
    {"LongBandsBelowMaxBandLongUntouched", 0, 0, {}, 12, {}, long_bands(12, 21)},
    {"LongBandsTakeTheirOwnPositions",
     1,
     0,
     {},
     0,
     {{5, 5}, {15, 18}},
     joined({long_bands(0, 4), long_bands(6, 14), long_bands(19, 21)})},
    {"ShortWindowsStartAtTheirMaxBand",
     2,
     0,
     {0, 5, 13},
     0,
     {{36, 38}},
     joined({short_bands(0, 12, 0), short_bands(5, 12, 1), short_bands(12, 12, 2)})},
    {"ShortBand12TakesBand11sPositionOfItsWindow",
     2,
     0,
     {13, 13, 13},
     0,
     {{34, 34}},
     {short_band(12, 0), short_band(12, 2)}},
    {"MixedLongPartWhenAllWindowsAtMost3",
     2,
     1,
     {3, 3, 3},
     2,
     {{8, 8}},
     joined(
         {short_bands(4, 12, 0), short_bands(3, 12, 1), short_bands(3, 12, 2), long_bands(2, 7)})},
    {"MixedLongPartSkippedAboveBand3",
     2,
     1,
     {3, 4, 3},
     0,
     {},
     joined({short_bands(3, 12, 0), short_bands(4, 12, 1), short_bands(3, 12, 2)})},
};

// MPEG-1 position 0 moves a band wholly to the right channel and position 7 leaves it,
// so the lines that moved show exactly which bands were processed with which entry.
TEST_P(Layer3IntensityBands, ProcessTheRightBands)
{
    const BandRuleCase& c = GetParam();
    FrameInfo frame{};
    frame.sample_rate_index = RATE_44100;
    GranuleInfo granule{};
    granule.block_type = c.block_type;
    granule.mixed_block_flag = c.mixed_block_flag;
    std::copy(c.max_band.begin(), c.max_band.end(), granule.max_band);
    granule.max_band_long = c.max_band_long;
    std::array<int, 39> positions{};
    for (auto [from, to] : c.position_7) {
        // The + 1 is needed because std::fill stops before its end, while the pair's second entry
        // is included.
        std::fill(positions.begin() + from, positions.begin() + to + 1, 7);
    }
    std::array<bool, GRANULE_LINES> moved{};
    for (const BandLines& band : c.moved) {
        for (int j = 0; j < band.count; j++) {
            moved[band.first + band.step * j] = true;
        }
    }
    const Spectrum coded = random_spectrum(3);
    Spectrum spectrum = coded;

    III_intensity_stereo(spectrum.lines, positions.data(), nullptr, granule, frame, 0);

    for (int n = 0; n < GRANULE_LINES; n++) {
        if (moved[n]) {
            // Exact comparison holds here: a line times 0 is zero of either sign, and a line times
            // 1 is unchanged.
            ASSERT_EQ(spectrum.lines[0][n], 0.0) << n;
            ASSERT_EQ(spectrum.lines[1][n], coded.lines[0][n]) << n;
        } else {
            ASSERT_EQ(spectrum.lines[0][n], coded.lines[0][n]) << n;
            ASSERT_EQ(spectrum.lines[1][n], coded.lines[1][n]) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Layer3IntensityBands, testing::ValuesIn(band_rule_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Alias reduction ----

struct AliasCase {
    const char* name;
    int block_type;
    int mixed_block_flag;
    int max_subband;
    int boundaries;  // subband boundaries 0/1 .. that get butterflies
};

void PrintTo(const AliasCase& c, std::ostream* os)
{
    *os << c.name;
}

class Layer3AliasReduction : public Layer3Stereo, public testing::WithParamInterface<AliasCase> {};

// A long block gets max_subband - 1 boundaries, so 5 gives 4 and 1 gives none. A mixed short block
// gets the one boundary inside its long part, even with max_subband 1. On block type 1 the mixed
// flag changes nothing: max_subband 3 gives 2.
const AliasCase alias_cases[] = {
    {"PureShortUntouched", 2, 0, 32, 0},
    {"MixedShortOnlyFirstBoundary", 2, 1, 32, 1},
    {"MixedShortFirstBoundaryWhateverMaxSubband", 2, 1, 1, 1},
    {"LongWithOneSubbandUntouched", 0, 0, 1, 0},
    {"LongBelowMaxSubband", 0, 0, 5, 4},
    {"LongAllBoundaries", 0, 0, 32, 31},
    {"MixedFlagOnStartBlockCountsAsLong", 1, 1, 3, 2},
};

// Each boundary's butterflies pair the 8 lines below it with the 8 above, nearest first,
// with the standard's coefficients c_i; every other line keeps its value exactly.
TEST_P(Layer3AliasReduction, ButterfliesAcrossTheBoundaries)
{
    const AliasCase& c = GetParam();
    constexpr Real coefficients[8] = {-0.6,   -0.535, -0.33,   -0.185,
                                      -0.095, -0.041, -0.0142, -0.0037};
    const Spectrum coded = random_spectrum(4);
    std::array<Real, GRANULE_LINES> expected;
    std::copy(std::begin(coded.lines[0]), std::end(coded.lines[0]), expected.begin());
    std::array<bool, GRANULE_LINES> changed{};
    for (int b = 0; b < c.boundaries; b++) {
        const int boundary = LINES_PER_SUBBAND * (b + 1);
        for (int i = 0; i < 8; i++) {
            // cs^2 + ca^2 = 1, so a butterfly is a rotation that keeps the pair's energy. For
            // -0.6, cs is about 0.8575 and ca about -0.5145.
            const Real cs = 1.0 / std::sqrt(1.0 + coefficients[i] * coefficients[i]);
            const Real ca = coefficients[i] * cs;
            const Real lo = coded.lines[0][boundary - 1 - i];
            const Real up = coded.lines[0][boundary + i];
            expected[boundary - 1 - i] = lo * cs - up * ca;
            expected[boundary + i] = up * cs + lo * ca;
            changed[boundary - 1 - i] = changed[boundary + i] = true;
        }
    }
    GranuleInfo granule{};
    granule.block_type = c.block_type;
    granule.mixed_block_flag = c.mixed_block_flag;
    granule.max_subband = c.max_subband;
    Spectrum spectrum = coded;

    III_alias_reduce(spectrum.lines[0], granule);

    for (int n = 0; n < GRANULE_LINES; n++) {
        if (changed[n]) {
            ASSERT_NEAR(spectrum.lines[0][n], expected[n], TOLERANCE) << n;
        } else {
            ASSERT_EQ(spectrum.lines[0][n], expected[n]) << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Layer3AliasReduction, testing::ValuesIn(alias_cases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
