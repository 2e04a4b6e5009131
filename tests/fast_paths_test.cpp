// The vectorised paths against the plain forms they stand for, value for value.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "decode_i386.h"

namespace {

int16_t sample_at(const unsigned char* pcm, int index)
{
    int16_t sample;
    std::memcpy(&sample, pcm + 2 * index, sizeof sample);
    return sample;
}

// Every conversion edge case at every position of a slot, so that each vector lane meets each.
std::vector<std::array<Real, 32>> edge_case_slots()
{
    const Real cases[] = {
        32767.0, -32768.0, 32767.5, -32768.25, 1.999, -1.999, -0.5, 0.0, -0.0, 12345.678,
        std::numeric_limits<Real>::infinity(), -std::numeric_limits<Real>::infinity(),
        std::numeric_limits<Real>::quiet_NaN(), 1e300, -1e300, 32766.99999,
    };
    constexpr int count = sizeof cases / sizeof cases[0];
    std::vector<std::array<Real, 32>> slots(count);
    for (int shift = 0; shift < count; shift++)
        for (int j = 0; j < 32; j++)
            slots[shift][j] = cases[(j + shift) % count];
    return slots;
}

TEST(SlotConversion, InterleavedMatchesSaturateSampleAndKeepsTheOtherChannel)
{
    for (const auto& sums : edge_case_slots()) {
        for (int channel = 0; channel < 2; channel++) {
            std::array<unsigned char, 128> pcm;
            pcm.fill(0x5A);
            const int clipped = convert_interleaved(sums.data(), pcm.data(), channel);
            int expected_clipped = 0;
            for (int j = 0; j < 32; j++) {
                EXPECT_EQ(sample_at(pcm.data(), 2 * j + channel), saturate_sample(sums[j], expected_clipped))
                    << "sum " << sums[j];
                EXPECT_EQ(sample_at(pcm.data(), 2 * j + 1 - channel), 0x5A5A);
            }
            EXPECT_EQ(clipped, expected_clipped);
        }
    }
}

TEST(SlotConversion, PackedMatchesSaturateSample)
{
    for (const auto& sums : edge_case_slots()) {
        std::array<unsigned char, 64> pcm{};
        const int clipped = convert_packed(sums.data(), pcm.data());
        int expected_clipped = 0;
        for (int j = 0; j < 32; j++)
            EXPECT_EQ(sample_at(pcm.data(), j), saturate_sample(sums[j], expected_clipped)) << "sum " << sums[j];
        EXPECT_EQ(clipped, expected_clipped);
    }
}

}  // namespace
