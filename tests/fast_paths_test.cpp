// The vectorised paths against the plain forms they stand for, value for value.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "decode_i386.h"
#include "layer3.h"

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

// Every code word of a tree with the bits it is made of, in the order of the tree.
void code_words(const int16_t* node, std::string& code, std::vector<std::pair<std::string, int>>& words)
{
    if (*node >= 0) {
        words.emplace_back(code, *node);
        return;
    }
    for (const char bit : {'0', '1'}) {
        code.push_back(bit);
        code_words(bit == '0' ? node + 1 : node + 1 - *node, code, words);
        code.pop_back();
    }
}

// A lookup must give what the tree walk gives: a short code word's leaf and length
// whatever bits follow it, and for a long one the node where the walk resumes.
TEST(HuffmanLookups, EveryCodeWordResolvesToItsLeafAfterItsOwnBits)
{
    std::vector<const HuffTable*> tables;
    for (const HuffTable& table : ht)
        tables.push_back(&table);
    for (const HuffTable& table : htc)
        tables.push_back(&table);
    for (const HuffTable* table : tables) {
        std::vector<std::pair<std::string, int>> words;
        std::string code;
        code_words(table->tree, code, words);
        const int bits = table->lookup_bits;
        for (const auto& [word, leaf] : words) {
            for (const char fill : {'0', '1'}) {
                std::string looked_at = word.substr(0, bits);
                looked_at.resize(static_cast<std::size_t>(bits), fill);
                const uint16_t entry = table->lookup[std::stoi(looked_at, nullptr, 2)];
                if (static_cast<int>(word.size()) <= bits) {
                    EXPECT_EQ(entry, word.size() * 256 + leaf) << "code word " << word;
                    continue;
                }
                ASSERT_TRUE(entry & HUFF_INNER) << "code word " << word;
                const int16_t* node = table->tree + (entry - HUFF_INNER);
                for (std::size_t i = static_cast<std::size_t>(bits); i < word.size(); i++) {
                    ASSERT_LT(*node, 0) << "code word " << word;
                    node += word[i] == '1' ? 1 - *node : 1;
                }
                EXPECT_EQ(*node, leaf) << "code word " << word;
            }
        }
    }
}

}  // namespace
