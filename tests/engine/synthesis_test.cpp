/*
 * Checks the path from 32 subband values to PCM: the cosine and window tables, the DCT, the
 * windowed sums and their conversion to 16-bit or float samples. The Synthesis fixture builds the
 * decode tables once, before the tests that need them. Expected output comes from
 * StandardFilterbank, a slow direct calculation fed the same random slots as the engine. Both
 * sides carry history from slot to slot, so they must see the slots in the same order. Within a
 * slot channel 0 goes before channel 1, because channel 0's call moves the ring offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "dct64_i386.h"
#include "decode_i386.h"
#include "engine.h"
#include "tabinit.h"

namespace {

// Must equal the scale given to make_decode_tables, or the reference sums would be off by the
// ratio of the two.
constexpr double output_scale = 32767;

class Synthesis : public testing::Test {
protected:
    static void SetUpTestSuite() { make_decode_tables(32767); }

    // The synthesis part of a freshly initialised engine: zero history, ring at 1.
    static std::unique_ptr<EngineState> fresh_state()
    {
        auto state = std::make_unique<EngineState>();
        state->synth_offset = 1;
        return state;
    }
};

// The standard's window D[i], unfolded from the stored half.
double window_tap(int i)
{
    // The stored half covers indices 0 to 256; a higher i reads its mirror 512 - i, and the sign
    // flips with each block of 64. For i = 64 the block is odd, so the stored -213 becomes +213 /
    // 65536, about 0.00325.
    const double sign = (i / 64) % 2 ? -1.0 : 1.0;
    return sign * intwinbase[std::min(i, 512 - i)] / 65536.0;
}

// The standard's synthesis subband filter for one channel, written plainly:
// shift V, matrix into V, build U, window into W, sum W. Scaled to the output range.
class StandardFilterbank {
public:
    // The result depends on the slots given before, so each channel needs its own object and its
    // slots in order.
    std::array<double, 32> run(std::span<const double, 32> x)
    {
        // Source and target overlap and the data moves up, so the copy must run from the end. The
        // oldest 64 values drop out and the first 64 places become free for the new ones.
        std::copy_backward(v_.begin(), v_.end() - 64, v_.end());
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k)
                sum += std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64) * x[k];
            v_[i] = sum;
        }
        std::array<double, 512> u{};
        // From each 128 values of V, U takes the first 32 and the last 32; the highest index is
        // 128 * 7 + 96 + 31 = 1023.
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 32; ++j) {
                u[64 * i + j] = v_[128 * i + j];
                u[64 * i + 32 + j] = v_[128 * i + 96 + j];
            }
        }
        std::array<double, 32> out{};
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i)
                sum += u[j + 32 * i] * window_tap(j + 32 * i);
            out[j] = output_scale * sum;
        }
        return out;
    }

private:
    // Starts at zero to match the zero history of fresh_state.
    std::array<double, 1024> v_{};
};

// The stereo tests ask for twice as many slots and take them in pairs, the even ones for channel 0
// and the odd ones for channel 1.
std::vector<std::array<double, 32>> random_slots(int count, double amplitude, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> sample(-amplitude, amplitude);
    std::vector<std::array<double, 32>> slots(count);
    for (auto& slot : slots)
        std::generate(slot.begin(), slot.end(), [&] { return sample(generator); });
    return slots;
}

int16_t sample_at(std::span<const unsigned char> pcm, int index)
{
    // index counts samples, not bytes. memcpy reads the two bytes without needing them aligned for
    // int16_t.
    int16_t sample;
    std::memcpy(&sample, pcm.data() + 2 * index, sizeof sample);
    return sample;
}

// The sample the reference sum allows: its truncation, or the neighbouring
// integer if the sum lies within rounding distance of a boundary.
void expect_sample_fits(int16_t actual, double reference)
{
    // For a reference of 99.9999999 the tolerance is about 1e-4, so the bounds truncate to 99 and
    // 100 and either sample passes. The floor of 1.0 keeps the tolerance from shrinking to nothing
    // near zero.
    const double tolerance = 1e-6 * std::max(std::abs(reference), 1.0);
    const auto convert = [](double sum) { return std::clamp(std::trunc(sum), -32768.0, 32767.0); };
    EXPECT_GE(actual, convert(reference - tolerance)) << "reference " << reference;
    EXPECT_LE(actual, convert(reference + tolerance)) << "reference " << reference;
}

int out_of_range(std::span<const double, 32> sums)
{
    // The limits themselves do not count as clipped, which matches the cases for saturate_sample.
    return static_cast<int>(std::count_if(
        sums.begin(), sums.end(), [](double sum) { return sum > 32767.0 || sum < -32768.0; }));
}

TEST(SynthesisTables, WindowPrototypeCheckpoints)
{
    struct Checkpoint {
        int index;
        int32_t value;
    };
    const Checkpoint checkpoints[] = {
        {0, 0},    {1, -1}, {6, -1},     {7, -2},      {10, -2},     {32, -29},    {64, -213},
        {85, -29}, {86, 2}, {128, 2037}, {192, -6574}, {255, 74992}, {256, 75038},
    };
    for (const auto& [index, value] : checkpoints)
        EXPECT_EQ(intwinbase[index], value) << "entry " << index;
    EXPECT_EQ(*std::max_element(intwinbase, intwinbase + 257), intwinbase[256]);
}

TEST_F(Synthesis, CosineTablesHoldReferenceValues)
{
    // The values follow 1 / (2 * cos((2k + 1) * pi / N)), with N the number in the table's name:
    // cos4[0] is 1 / (2 * cos(pi / 4)), or 1 / sqrt(2).
    EXPECT_DOUBLE_EQ(cos64[0], 0.5006029982351963);
    EXPECT_DOUBLE_EQ(cos64[15], 10.190008123548033);
    EXPECT_DOUBLE_EQ(cos32[7], 5.101148618689155);
    EXPECT_DOUBLE_EQ(cos16[3], 2.5629154477415055);
    EXPECT_DOUBLE_EQ(cos8[1], 1.3065629648763764);
    EXPECT_DOUBLE_EQ(cos4[0], 1 / std::sqrt(2.0));
    // Compares addresses: pnts must point at the tables themselves, from the largest stage to the
    // smallest.
    const Real* const stage_order[] = {cos64, cos32, cos16, cos8, cos4};
    EXPECT_TRUE(std::equal(std::begin(stage_order), std::end(stage_order), pnts));
}

TEST_F(Synthesis, WindowCheckpoints)
{
    struct Checkpoint {
        int index;
        double value;
    };
    // Entry 1 is row 0, column 1, so it holds tap 32 of the window: -32767 * -29 / 65536 =
    // 14.4995. Entry 17 is the same tap's second copy, 16 places on.
    const Checkpoint checkpoints[] = {
        {0, 0.0},
        {16, 0.0},
        {1, 14.499557495117188},
        {17, 14.499557495117188},
        {32, 0.4999847412109375},
        {512, 2.4999237060546875},
        {528, 2.4999237060546875},
        {527, -2.4999237060546875},
        {543, -2.4999237060546875},
    };
    for (const auto& [index, value] : checkpoints)
        EXPECT_EQ(decwin[index], value) << "entry " << index;
}

TEST_F(Synthesis, WindowRowsHoldEveryTapTwiceAsTheScaledStandardWindow)
{
    for (int row = 0; row <= 16; ++row) {
        for (int column = 0; column < 16; ++column) {
            // Equality can be exact because the stored integers are small and 65536 is a power of
            // two, so the products fit a double without rounding.
            const double tap = -output_scale * window_tap(32 * column + row);
            EXPECT_EQ(decwin[32 * row + column], tap) << "row " << row << " column " << column;
            // With the 16 taps stored twice, 16 in a row can be read from a start of 0 to 15
            // without wrapping: a start of 5 uses columns 5 to 20.
            EXPECT_EQ(decwin[32 * row + column + 16], tap) << "row " << row << " column " << column;
        }
    }
}

TEST(SynthesisConversion, SaturatesAndTruncatesTowardZero)
{
    struct Case {
        double sum;
        int16_t sample;
        bool saturated;
    };
    // The limit check comes before truncation: 32767.5 would truncate to a valid 32767 but still
    // counts as clipped. NaN becomes 0 and counts too.
    const Case cases[] = {
        {32767.0, 32767, false},
        {-32768.0, -32768, false},
        {32767.5, 32767, true},
        {-32768.25, -32768, true},
        {1.999, 1, false},
        {-1.999, -1, false},
        {-0.5, 0, false},
        {std::numeric_limits<double>::infinity(), 32767, true},
        {std::numeric_limits<double>::quiet_NaN(), 0, true},
    };
    for (const auto& [sum, sample, saturated] : cases) {
        int clip_count = 0;
        EXPECT_EQ(saturate_sample(sum, clip_count), sample) << "sum " << sum;
        EXPECT_EQ(clip_count, saturated ? 1 : 0) << "sum " << sum;
    }
}

// A float sample is its sum over 32768, the float next to it toward zero: 32768 times it
// truncates, and rounds, to what the sum itself does. Sums next to whole numbers and halves,
// where rounding to the nearest float would reach them, and sums of every size.
TEST(SynthesisConversion, FloatsAreTheSumsOver32768TowardZero)
{
    struct Case {
        double sum;
        float sample;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The double just below 3 would become 3.0f if rounded to nearest; toward zero it must give
    // the float below. Sums beyond the float range are the exception to that rule and become
    // infinity, and NaN becomes +0.
    const Case cases[] = {
        {32768.0, 1.0f},
        {-32768.0, -1.0f},
        {65536.5, 2.0000152587890625f},
        {1.5, 1.5f / 32768},
        {std::nextafter(3.0, 0.0), std::nextafter(3.0f, 0.0f) / 32768},
        {std::nextafter(-32768.0, 0.0), std::nextafter(-1.0f, 0.0f)},
        {-0.0, -0.0f},
        {1e300, inf},
        {-std::numeric_limits<double>::infinity(), -inf},
        {std::numeric_limits<double>::quiet_NaN(), 0.0f},
    };
    for (const auto& [sum, sample] : cases) {
        const float converted = float_sample(sum);
        // Comparing bits tells -0.0f from 0.0f, which == does not.
        EXPECT_EQ(std::bit_cast<uint32_t>(converted), std::bit_cast<uint32_t>(sample))
            << "sum " << sum << " gave " << converted;
    }

    std::vector<double> sums;
    std::mt19937 generator(4);
    std::uniform_real_distribution<double> exponent(-12, 17);
    for (int i = 0; i < 100000; ++i) {
        // Magnitudes run from 2^-12 to 2^17, evenly spread over the exponents, so they range from
        // far below one step of a 16-bit sample to well past its limits.
        const double magnitude = std::exp2(exponent(generator));
        sums.push_back(i % 2 ? magnitude : -magnitude);
    }
    for (int whole = -32769; whole <= 32769; ++whole) {
        for (const double edge : {double(whole), whole + 0.5}) {
            // These are the doubles on either side of the edge: first the one nearer zero, then
            // the one farther away. At edge 0 the first is zero itself.
            sums.push_back(std::nextafter(edge, 0.0));
            sums.push_back(std::nextafter(edge, edge < 0 ? -1e9 : 1e9));
        }
    }
    const auto whole = [](double value) {
        return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
    };
    for (const double sum : sums) {
        const float sample = float_sample(sum);
        const double exact = sum / 32768;
        ASSERT_LE(std::abs(double(sample)), std::abs(exact)) << "sum " << sum;
        // The float may not exceed the exact value in size, and the next float away from zero must
        // exceed it. Together the two checks leave just one float that passes.
        ASSERT_GT(std::abs(double(std::nextafter(sample, std::copysign(inf, sample)))),
                  std::abs(exact))
            << "sum " << sum;
        int clip_count = 0;
        const int16_t sample16 = saturate_sample(sum, clip_count);
        ASSERT_EQ(whole(std::trunc(double(sample) * 32768)), sample16) << "sum " << sum;
        // Going through a float must give the same 16-bit sample as converting the sum directly.
        ASSERT_EQ(float_to_sample16(sample), sample16) << "sum " << sum;
        // A sum just below 2.5 shows why direction matters: rounded to the nearest float it would
        // become 2.5 and round to 3, while the sum itself rounds to 2.
        ASSERT_EQ(whole(std::round(double(sample) * 32768)), whole(std::round(sum)))
            << "sum " << sum;
    }
}

// In floats a slot writes its window sums as float_sample gives them, interleaved or packed,
// and moves the position on by as many bytes.
TEST_F(Synthesis, FloatSlotsHoldTheWindowSumsAsFloats)
{
    const auto slots = random_slots(2 * 24, 0.12, 5);
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(testing::Message() << channels << " channels");
        const auto state = fresh_state();
        state->sample_format = SAMPLES_FLOAT32;
        // A second engine gets the same slots and yields the raw sums. It must be separate,
        // because a call changes the history and the ring offset, so feeding one state twice would
        // give other sums.
        const auto sums_state = fresh_state();
        // A stereo slot takes 2 * 32 * 4 = 256 bytes. The 4 bytes added at the end, and the unused
        // half in the one-channel run, must still hold 0x5A afterwards.
        std::vector<unsigned char> pcm(slots.size() / 2 * 256 + 4, 0x5A);
        int32_t pos = 0;
        for (std::size_t slot = 0; slot < slots.size(); slot += 2) {
            const int32_t slot_start = pos;
            // Zero clips are expected whatever the size of the sums, since floats are not limited
            // to the 16-bit range.
            EXPECT_EQ(synth_time_slot(*state, channels, slots[slot].data(), slots[slot + 1].data(),
                                      pcm.data(), &pos),
                      0);
            ASSERT_EQ(pos, slot_start + channels * 128);
            for (int channel = 0; channel < channels; ++channel) {
                Real sums[32];
                synth_window_sums(*sums_state, slots[slot + channel].data(), channel, sums);
                for (int j = 0; j < 32; ++j) {
                    float sample;
                    std::memcpy(&sample, &pcm[slot_start + 4 * (channels * j + channel)], 4);
                    EXPECT_EQ(std::bit_cast<uint32_t>(sample),
                              std::bit_cast<uint32_t>(float_sample(sums[j])));
                }
            }
        }
        EXPECT_TRUE(std::all_of(pcm.begin() + pos, pcm.end(),
                                [](unsigned char byte) { return byte == 0x5A; }));
    }
}

TEST_F(Synthesis, DctOfOnesIsThirtyTwoAtFrequencyZeroOnly)
{
    Real primary[272] = {};
    Real secondary[272] = {};
    const std::array<Real, 32> ones = [] {
        std::array<Real, 32> x;
        x.fill(1.0);
        return x;
    }();
    dct64(primary, secondary, ones.data());

    // The frequency-zero output is the plain sum of the 32 inputs. The other cosines add up to
    // zero over the 32 points, apart from rounding.
    EXPECT_NEAR(primary[16], 32.0, 1e-12);
    for (int row = 0; row < 16; ++row) {
        EXPECT_NEAR(primary[row], 0.0, 1e-12) << "primary row " << row;
        EXPECT_NEAR(secondary[row], 0.0, 1e-12) << "secondary row " << row;
    }
}

TEST_F(Synthesis, ZeroSlotOnZeroHistoryGivesSilence)
{
    const auto state = fresh_state();
    const std::array<Real, 32> zeros{};
    std::array<unsigned char, 128> pcm;
    // A nonzero fill proves that the zeros found afterwards were written by the two calls.
    pcm.fill(0xAA);
    int32_t pos = 0;
    // Channel 0 advances a throwaway copy, so channel 1 starts from the same position and fills
    // the gaps between channel 0's samples.
    int32_t left_pos = pos;
    EXPECT_EQ(synth_1to1(*state, zeros.data(), 0, pcm.data(), &left_pos), 0);
    EXPECT_EQ(synth_1to1(*state, zeros.data(), 1, pcm.data(), &pos), 0);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](unsigned char byte) { return byte == 0; }));
}

TEST_F(Synthesis, SixteenChannelZeroCallsCloseTheRing)
{
    const auto state = fresh_state();
    const std::array<Real, 32> zeros{};
    std::array<unsigned char, 128> pcm{};
    const int32_t start = state->synth_offset;
    for (int call = 0; call < 16; ++call) {
        int32_t pos = 0;
        synth_1to1(*state, zeros.data(), 0, pcm.data(), &pos);
        // The offset steps down by one and wraps within 16: from 1 it goes to 0, then 15, and is
        // back at 1 after 16 calls.
        EXPECT_EQ(state->synth_offset, (start - 1 - call) & 15);
    }
    EXPECT_EQ(state->synth_offset, start);
}

TEST_F(Synthesis, OutputPositionAdvances)
{
    const std::array<Real, 32> zeros{};
    std::array<unsigned char, 3 * 128> pcm{};
    struct Case {
        const char* name;
        int (*slot)(EngineState&, const Real*, unsigned char*, int32_t*);
        int32_t advance;
    };
    // A stereo slot is 32 * 2 * 2 = 128 bytes. Channel 0 alone moves on just as far, because it
    // leaves room for the other channel's samples, while the mono call packs them into 64.
    const Case cases[] = {
        {"two channels",
         [](EngineState& state, const Real* x, unsigned char* out, int32_t* pos) {
             int32_t left_pos = *pos;
             return synth_1to1(state, x, 0, out, &left_pos) + synth_1to1(state, x, 1, out, pos);
         },
         128},
        {"one channel", synth_1to1_mono, 64},
        {"channel 0 alone",
         [](EngineState& state, const Real* x, unsigned char* out, int32_t* pos) {
             return synth_1to1(state, x, 0, out, pos);
         },
         128},
    };
    for (const auto& [name, slot, advance] : cases) {
        const auto state = fresh_state();
        // Starting away from zero shows that the advance is added to the position rather than
        // stored in it.
        int32_t pos = 100;
        slot(*state, zeros.data(), pcm.data(), &pos);
        EXPECT_EQ(pos, 100 + advance) << name;
    }
}

TEST_F(Synthesis, WindowSumsMatchTheStandardFilterbank)
{
    const auto state = fresh_state();
    // The engine keeps both channels' history in one state, while the reference needs an object
    // per channel.
    StandardFilterbank reference[2];
    const auto slots = random_slots(2 * 40, 0.1, 1);
    for (std::size_t slot = 0; slot < slots.size(); slot += 2) {
        for (int channel = 0; channel < 2; ++channel) {
            const auto& x = slots[slot + channel];
            const auto expected = reference[channel].run(x);
            Real sums[32];
            synth_window_sums(*state, x.data(), channel, sums);
            for (int j = 0; j < 32; ++j) {
                EXPECT_NEAR(sums[j], expected[j], 1e-6 * std::max(std::abs(expected[j]), 1.0))
                    << "slot " << slot / 2 << " channel " << channel << " sample " << j;
            }
        }
    }
}

TEST_F(Synthesis, TwoChannelPcmInterleavesTheStandardFilterbank)
{
    const auto state = fresh_state();
    StandardFilterbank reference[2];
    // Loud enough that some sums saturate.
    const auto slots = random_slots(2 * 24, 0.12, 2);
    std::vector<unsigned char> pcm(slots.size() / 2 * 128);
    int32_t pos = 0;
    for (std::size_t slot = 0; slot < slots.size(); slot += 2) {
        const int32_t slot_start = pos;
        int32_t left_pos = pos;
        // The calls have side effects and channel 0 must run first. A braced list guarantees
        // evaluation from left to right, which function arguments would not.
        const int clips[] = {
            synth_1to1(*state, slots[slot].data(), 0, pcm.data(), &left_pos),
            synth_1to1(*state, slots[slot + 1].data(), 1, pcm.data(), &pos),
        };
        ASSERT_EQ(pos, slot_start + 128);
        const std::span<const unsigned char> slot_pcm(pcm.data() + slot_start, 128);
        for (int channel = 0; channel < 2; ++channel) {
            const auto expected = reference[channel].run(slots[slot + channel]);
            for (int j = 0; j < 32; ++j)
                expect_sample_fits(sample_at(slot_pcm, 2 * j + channel), expected[j]);
            // The exact count also catches a clip that goes unreported while the sample itself is
            // right.
            EXPECT_EQ(clips[channel], out_of_range(expected)) << "channel " << channel;
        }
    }
}

TEST_F(Synthesis, OneChannelPcmPacksTheStandardFilterbank)
{
    const auto state = fresh_state();
    StandardFilterbank reference;
    const auto slots = random_slots(24, 0.12, 3);
    // One channel takes 32 * 2 = 64 bytes per slot, with no gaps between samples.
    std::vector<unsigned char> pcm(slots.size() * 64);
    int32_t pos = 0;
    for (const auto& x : slots) {
        const int32_t slot_start = pos;
        const int clips = synth_1to1_mono(*state, x.data(), pcm.data(), &pos);
        const std::span<const unsigned char> slot_pcm(pcm.data() + slot_start, 64);
        const auto expected = reference.run(x);
        for (int j = 0; j < 32; ++j)
            expect_sample_fits(sample_at(slot_pcm, j), expected[j]);
        EXPECT_EQ(clips, out_of_range(expected));
    }
}

}  // namespace
