// The hybrid filterbank against the plain windowed inverse MDCT with overlap-add.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <random>
#include <string>

#include "layer3.h"

namespace {

using std::numbers::pi;
using Block = std::array<Real, 36>;
using Lines = std::array<Real, GRANULE_LINES>;

constexpr Real TOLERANCE = 1e-12;

// The window of a long block type at position i of the 36-sample block.
Real long_window(int type, int i)
{
    const Real normal = std::sin(pi * (2 * i + 1) / 72);
    const auto slope = [](int n) { return std::sin(pi * (2 * n + 1) / 24); };
    if (type == 1) {
        return i < 18 ? normal : i < 24 ? 1.0 : i < 30 ? slope(i - 18) : 0.0;
    }
    if (type == 3) {
        return i < 6 ? 0.0 : i < 12 ? slope(i - 6) : i < 18 ? 1.0 : normal;
    }
    return normal;
}

// What one subband must contribute: the windowed 36-point inverse MDCT, or the three
// windowed 12-point ones at positions 6 + 6s; odd subbands negate odd positions.
Block reference_block(const Real* lines, int type, int subband)
{
    Block block{};
    if (type == 2) {
        for (int s = 0; s < 3; s++) {
            for (int i = 0; i < 12; i++) {
                Real y = 0.0;
                for (int k = 0; k < 6; k++) {
                    y += lines[3 * k + s] * std::cos(pi * (2 * i + 7) * (2 * k + 1) / 24);
                }
                block[6 + 6 * s + i] += std::sin(pi * (2 * i + 1) / 24) * y;
            }
        }
    } else {
        for (int i = 0; i < 36; i++) {
            Real x = 0.0;
            for (int k = 0; k < 18; k++) {
                x += lines[k] * std::cos(pi * (2 * i + 19) * (2 * k + 1) / 72);
            }
            block[i] = long_window(type, i) * x;
        }
    }
    if (subband % 2 == 1) {
        for (int i = 1; i < 36; i += 2) {
            block[i] = -block[i];
        }
    }
    return block;
}

Lines random_lines(unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<Real> value(-1.0, 1.0);
    Lines lines;
    for (Real& line : lines) {
        line = value(generator);
    }
    return lines;
}

// Where the reference is exactly zero (windows' zero stretches, the empty ends of a
// short block), the filterbank must add nothing at all.
void expect_close(Real actual, Real expected, Real reference)
{
    if (reference == 0.0) {
        EXPECT_EQ(actual, expected);
    } else {
        EXPECT_NEAR(actual, expected, TOLERANCE);
    }
}

class Layer3Hybrid : public testing::Test {
protected:
    static void SetUpTestSuite() { init_hybrid_tables(); }

    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
    Real time_slots[LINES_PER_SUBBAND][SUBBAND_COUNT];
};

struct HybridCase {
    const char* name;
    int block_type;
    int mixed_block_flag;
    int max_subband;
    int transformed;  // subbands 0 .. transformed - 1 run a transform, the rest pass through
};

void PrintTo(const HybridCase& c, std::ostream* os)
{
    *os << c.name;
}

class Layer3HybridCases : public Layer3Hybrid, public testing::WithParamInterface<HybridCase> {};

const HybridCase hybrid_cases[] = {
    {"NormalLong", 0, 0, 32, 32},
    {"StartLong", 1, 0, 32, 32},
    {"Short", 2, 0, 32, 32},
    {"StopLong", 3, 0, 32, 32},
    {"OneSubbandTransformsAPair", 0, 0, 1, 2},
    {"OddMaxSubbandTransformsTheNext", 0, 0, 5, 6},
    {"ShortBelowMaxSubband", 2, 0, 3, 4},
    {"MixedBelowTwoSubbands", 2, 1, 1, 2},
    {"MixedShort", 2, 1, 7, 8},
    {"MixedStart", 1, 1, 4, 4},
    {"MixedStop", 3, 1, 3, 4},
};

// Channel 1 decodes a granule over a kept overlap of random values: every column must
// be that overlap plus the subband's reference block, and the next overlap its second
// half; subbands past the transformed ones pass the overlap through, whatever lines
// they hold, and keep nothing.
TEST_P(Layer3HybridCases, MatchesWindowedInverseMdct)
{
    const HybridCase& c = GetParam();
    constexpr int channel = 1;
    const Lines prev = random_lines(1);
    std::copy(prev.begin(), prev.end(), state->overlap[0][channel]);
    const Lines lines = random_lines(2);
    Lines in = lines;
    GranuleInfo granule{};
    granule.block_type = c.block_type;
    granule.mixed_block_flag = c.mixed_block_flag;
    granule.max_subband = c.max_subband;

    III_hybrid(*state, in.data(), time_slots, channel, granule);

    EXPECT_EQ(state->overlap_half[channel], 1);
    EXPECT_EQ(state->overlap_half[0], 0);
    const Real* next = state->overlap[1][channel];
    for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
        SCOPED_TRACE(testing::Message() << "subband " << sb);
        const int at = LINES_PER_SUBBAND * sb;
        Block block{};
        if (sb < c.transformed) {
            const int type = c.mixed_block_flag && sb < 2 ? 0 : c.block_type;
            block = reference_block(lines.data() + at, type, sb);
        }
        for (int i = 0; i < LINES_PER_SUBBAND; i++) {
            expect_close(time_slots[i][sb], prev[at + i] + block[i], block[i]);
            expect_close(next[at + i], block[18 + i], block[18 + i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, Layer3HybridCases, testing::ValuesIn(hybrid_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// From a fresh engine record the first granule overlaps with silence and keeps its
// second half in half 1; the second granule adds that half and keeps its own in half 0.
// The other channel's overlap stays untouched.
TEST_F(Layer3Hybrid, GranulesAlternateOverlapHalves)
{
    GranuleInfo granule{};
    granule.max_subband = SUBBAND_COUNT;
    const Lines first = random_lines(3);
    const Lines second = random_lines(4);

    Lines in = first;
    III_hybrid(*state, in.data(), time_slots, 0, granule);
    EXPECT_EQ(state->overlap_half[0], 1);
    for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
        const Block earlier = reference_block(first.data() + LINES_PER_SUBBAND * sb, 0, sb);
        for (int i = 0; i < LINES_PER_SUBBAND; i++) {
            EXPECT_NEAR(time_slots[i][sb], earlier[i], TOLERANCE);
        }
    }
    in = second;
    III_hybrid(*state, in.data(), time_slots, 0, granule);
    EXPECT_EQ(state->overlap_half[0], 0);

    for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
        SCOPED_TRACE(testing::Message() << "subband " << sb);
        const int at = LINES_PER_SUBBAND * sb;
        const Block earlier = reference_block(first.data() + at, 0, sb);
        const Block later = reference_block(second.data() + at, 0, sb);
        for (int i = 0; i < LINES_PER_SUBBAND; i++) {
            EXPECT_NEAR(time_slots[i][sb], earlier[18 + i] + later[i], TOLERANCE);
            EXPECT_NEAR(state->overlap[0][0][at + i], later[18 + i], TOLERANCE);
        }
    }
    EXPECT_EQ(state->overlap_half[1], 0);
    for (int half = 0; half < 2; half++) {
        for (Real kept : state->overlap[half][1]) {
            ASSERT_EQ(kept, 0.0);
        }
    }
}

}  // namespace
