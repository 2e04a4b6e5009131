/*
 * Checks the Layer III tables after init_layer3 has run once for the suite. Some tests compare
 * chosen entries with known numbers or formulas; others check what must hold for a whole table,
 * such as band maps that cover the 576 lines without gap or overlap, and Huffman trees whose links
 * agree with their sizes. For this, map_entries and lines_written turn the flat band maps into
 * lists and counts, and subtree_size walks a tree recursively. No test assigns to a table, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

#include "huffman_code.h"
#include "layer3.h"

namespace {

class Layer3Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_layer3(32); }
};

// Row 0 is 44.1 kHz; the rows from 3 on are the rates below 32 kHz.
constexpr int RATES = 9;

TEST_F(Layer3Tables, PowerTableCheckpoints)
{
    // Entry k is 2^(-(k - 46) / 4): entry 0 gives 2^11.5 and entry 377 gives 2^(-331 / 4) =
    // 2^-82.75.
    EXPECT_EQ(gainpow2[46], 1.0);
    EXPECT_DOUBLE_EQ(gainpow2[0], std::pow(2.0, 11.5));
    EXPECT_DOUBLE_EQ(gainpow2[377], std::pow(2.0, -82.75));
    // The extension past the 378 entries of valid streams follows the same formula.
    EXPECT_DOUBLE_EQ(gainpow2[GAINPOW2_SIZE - 1], std::pow(2.0, -(GAINPOW2_SIZE - 1 - 46) / 4.0));

    EXPECT_EQ(ispow[0], 0.0);
    EXPECT_EQ(ispow[1], 1.0);
    EXPECT_DOUBLE_EQ(ispow[8], 16.0);
    EXPECT_NEAR(ispow[8206], 165516.78, 0.01);
}

// The generated tables hold what the C library's pow gives, bit for bit: the output was
// made with it.
TEST_F(Layer3Tables, PowerTablesAreWhatPowGives)
{
    // volatile keeps the compiler from working out pow at compile time, so the library's own
    // run-time result is compared.
    volatile double quarter = -0.25;
    volatile double four_thirds = 4.0 / 3.0;
    for (int k = 0; k < GAINPOW2_SIZE; k++)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(gainpow2[k]),
                  std::bit_cast<std::uint64_t>(std::pow(2.0, quarter * (k - 256 + 210))))
            << k;
    for (int n = 0; n < static_cast<int>(std::size(ispow)); n++)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(ispow[n]),
                  std::bit_cast<std::uint64_t>(std::pow(static_cast<double>(n), four_thirds)))
            << n;
    for (int n = 0; n < 16; n++) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ispow_signed[n][0]),
                  std::bit_cast<std::uint64_t>(ispow[n]));
        // Negating entry 0 would give -0.0, whose bits differ from 0.0, so zero is expected to be
        // plain 0.0 in both columns.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ispow_signed[n][1]),
                  std::bit_cast<std::uint64_t>(n == 0 ? 0.0 : -ispow[n]));
    }
}

TEST_F(Layer3Tables, BandTableMatchesTheStandardsLists)
{
    // The closing 576 is the end of the last band. The short list counts the three windows
    // together, so its first band of 12 lines has 4 per window.
    const std::vector<int> long_44100 = {0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
                                         74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};
    const std::vector<int> short_44100 = {0,   12,  24,  36,  48,  66,  90,
                                          120, 156, 198, 252, 318, 408, 576};
    EXPECT_EQ(std::vector<int>(bandInfo[0].long_start, bandInfo[0].long_start + 23), long_44100);
    EXPECT_EQ(std::vector<int>(bandInfo[0].short_start, bandInfo[0].short_start + 14), short_44100);

    const BandInfo& b8 = bandInfo[8];
    EXPECT_EQ(std::vector<int>(b8.long_start, b8.long_start + 23),
              (std::vector<int>{0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
                                232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576}));
    EXPECT_EQ(std::vector<int>(b8.long_width, b8.long_width + 22),
              (std::vector<int>{12, 12, 12, 12, 12, 12, 16, 20, 24, 28, 32,
                                40, 48, 56, 64, 76, 90, 2,  2,  2,  2,  2}));
    EXPECT_EQ(std::vector<int>(b8.short_start, b8.short_start + 14),
              (std::vector<int>{0, 24, 48, 72, 108, 156, 216, 288, 372, 480, 486, 492, 498, 576}));
    EXPECT_EQ(std::vector<int>(b8.short_width, b8.short_width + 13),
              (std::vector<int>{8, 8, 8, 12, 16, 20, 24, 28, 36, 2, 2, 2, 26}));

    for (int rate : {6, 7}) {
        EXPECT_TRUE(std::equal(bandInfo[rate].long_start, bandInfo[rate].long_start + 23,
                               bandInfo[5].long_start));
        EXPECT_TRUE(std::equal(bandInfo[rate].short_start, bandInfo[rate].short_start + 14,
                               bandInfo[5].short_start));
    }
    for (int rate = 0; rate < RATES; rate++) {
        const BandInfo& bands = bandInfo[rate];
        for (int b = 0; b < 22; b++) {
            EXPECT_EQ(bands.long_width[b], bands.long_start[b + 1] - bands.long_start[b]);
        }
        for (int b = 0; b < 13; b++) {
            EXPECT_EQ(3 * bands.short_width[b], bands.short_start[b + 1] - bands.short_start[b]);
        }
    }
}

// Windows 0 to 2 are short windows and 3 marks a long band. A pair is two successive lines of the
// same window.
struct MapEntry {
    int pairs, first_line, window, band;
    bool operator==(const MapEntry&) const = default;
};

std::vector<MapEntry> map_entries(int rate, int kind)
{
    std::vector<MapEntry> entries;
    // mapend points one past the last int. Kinds 0 (mixed) and 1 (short) use four ints per entry;
    // kind 2 (long) uses two and must not be read through here.
    for (const int* e = map[rate][kind]; e < mapend[rate][kind]; e += 4) {
        entries.push_back({e[0], e[1], e[2], e[3]});
    }
    return entries;
}

// How often each of the 576 lines is written when a granule fills the whole map.
std::vector<int> lines_written(int rate, int kind)
{
    std::vector<int> count(GRANULE_LINES + 18);
    if (kind == 2) {
        int line = 0;
        for (const int* e = map[rate][2]; e < mapend[rate][2]; e += 2) {
            for (int i = 0; i < 2 * e[0]; i++) {
                count[line++]++;
            }
        }
    } else {
        for (const MapEntry& e : map_entries(rate, kind)) {
            // The three short windows are interleaved, so one window's lines lie 3 apart: {28,
            // 410, 2, 12} covers 56 lines, the last at 410 + 3 * 55 = 575.
            const int step = e.window == 3 ? 1 : 3;
            for (int i = 0; i < 2 * e.pairs; i++) {
                count.at(e.first_line + step * i)++;
            }
        }
    }
    return count;
}

TEST_F(Layer3Tables, EveryBandMapWritesEachLineOnce)
{
    std::vector<int> once(GRANULE_LINES, 1);
    once.resize(GRANULE_LINES + 18, 0);
    for (int rate = 0; rate < RATES; rate++) {
        for (int kind = 0; kind < 3; kind++) {
            EXPECT_EQ(lines_written(rate, kind), once) << "rate " << rate << ", map " << kind;
        }
        // One scale factor per entry: 38 for mixed, 39 for short blocks.
        EXPECT_EQ(map_entries(rate, 0).size(), 38u);
        EXPECT_EQ(map_entries(rate, 1).size(), 39u);
        EXPECT_EQ(mapend[rate][2] - map[rate][2], 44);
    }
}

TEST_F(Layer3Tables, BandMapEntries)
{
    const std::vector<MapEntry> mixed = map_entries(0, 0);
    EXPECT_EQ(mixed[0], (MapEntry{2, 0, 3, 0}));
    EXPECT_EQ(mixed[8], (MapEntry{2, 36, 0, 3}));
    EXPECT_EQ(map_entries(0, 1).back(), (MapEntry{28, 410, 2, 12}));
    EXPECT_EQ(map[0][2][0], 2);
    EXPECT_EQ(map[0][2][43], 21);

    // Below 32 kHz the mixed map's last short band is cut at line 576 in every window.
    EXPECT_EQ(map_entries(3, 0).back(), (MapEntry{6, 542, 2, 12}));
    EXPECT_EQ(map_entries(4, 0).back(), (MapEntry{3, 560, 2, 12}));
    EXPECT_EQ(map_entries(8, 0).back(), (MapEntry{7, 536, 2, 12}));
    EXPECT_EQ(map_entries(8, 0)[8], (MapEntry{6, 108, 0, 3}));
}

TEST_F(Layer3Tables, SubbandLimits)
{
    EXPECT_EQ(std::vector<int>(longLimit[0], longLimit[0] + 23),
              (std::vector<int>{1, 1, 1, 2, 2,  2,  2,  3,  3,  3,  4, 4,
                                5, 6, 7, 8, 10, 12, 14, 17, 20, 24, 32}));
    // Without that margin, start 48 gives (48 - 1) / 18 + 1 = 3.
    EXPECT_EQ(std::vector<int>(shortLimit[0], shortLimit[0] + 14),
              (std::vector<int>{1, 1, 2, 2, 3, 4, 5, 7, 9, 11, 14, 18, 23, 32}));
    for (int rate = 0; rate < RATES; rate++) {
        EXPECT_EQ(shortLimit[rate][0], 1);
        EXPECT_EQ(longLimit[rate][22], 32);
    }
}

TEST_F(Layer3Tables, ScaleFactorLengthWords)
{
    // A word packs scale-factor lengths in 3-bit fields, the first one lowest, with the number of
    // its range from bit 12 up. Entry 399 is 4 + 4 * 8 + 3 * 64 + 3 * 512 = 1764, the last of 5 *
    // 5 * 4 * 4 combinations, and entry 400 opens the next range with 1 << 12.
    EXPECT_EQ(n_slen2[0], 0u);
    EXPECT_EQ(n_slen2[399], 1764u);
    EXPECT_EQ(n_slen2[400], 4096u);
    EXPECT_EQ(n_slen2[500], 40960u);
    EXPECT_EQ(n_slen2[511], 40979u);
    EXPECT_EQ(i_slen2[0], 12288u);
    EXPECT_EQ(i_slen2[180], 16384u);
    EXPECT_EQ(i_slen2[255], 20499u);
}

// Entries of the pre-order subtree at node; checks that every inner node's offset is
// the size of its 0-branch.
int subtree_size(const int16_t* node, int& depth)
{
    if (*node >= 0) {
        depth = 0;
        return 1;
    }
    int zero_depth = 0;
    int one_depth = 0;
    const int zero = subtree_size(node + 1, zero_depth);
    EXPECT_EQ(zero, -*node);
    // An inner node -s is followed by its 0-branch of s entries, so the 1-branch starts s + 1
    // entries after the node.
    const int one = subtree_size(node + 1 - *node, one_depth);
    depth = 1 + std::max(zero_depth, one_depth);
    return 1 + zero + one;
}

TEST_F(Layer3Tables, HuffmanTreesHaveTheStandardsShape)
{
    struct Shape {
        const int16_t* tree;
        int entries;
        int longest_code;
    };
    // A tree for n values has n leaves and n - 1 inner nodes: 4 values give 7 entries and 256 give
    // 511. Table 0 is a lone leaf with code length 0.
    const Shape shapes[] = {
        {ht[0].tree, 1, 0},     {ht[1].tree, 7, 3},     {ht[2].tree, 17, 6},
        {ht[3].tree, 17, 6},    {ht[5].tree, 31, 8},    {ht[6].tree, 31, 7},
        {ht[7].tree, 71, 10},   {ht[8].tree, 71, 11},   {ht[9].tree, 71, 9},
        {ht[10].tree, 127, 11}, {ht[11].tree, 127, 11}, {ht[12].tree, 127, 10},
        {ht[13].tree, 511, 19}, {ht[15].tree, 511, 13}, {ht[16].tree, 511, 17},
        {ht[24].tree, 511, 12}, {htc[0].tree, 31, 6},   {htc[1].tree, 31, 4},
    };
    for (const Shape& shape : shapes) {
        int depth = 0;
        EXPECT_EQ(subtree_size(shape.tree, depth), shape.entries);
        EXPECT_EQ(depth, shape.longest_code);
    }
    for (int table : {4, 14}) {
        EXPECT_EQ(ht[table].tree, ht[0].tree);
    }
    for (int table = 17; table < 24; table++) {
        EXPECT_EQ(ht[table].tree, ht[16].tree);
    }
    for (int table = 25; table < 32; table++) {
        EXPECT_EQ(ht[table].tree, ht[24].tree);
    }
}

TEST_F(Layer3Tables, HuffmanCodeWords)
{
    // The root's -5 puts its 1-branch at entry 6, the leaf 0, so 0x00 has code 1. The -3 at entry
    // 1 puts its 1-branch at entry 5, the leaf 16, so 0x10 has code 01.
    EXPECT_EQ(std::vector<int>(ht[1].tree, ht[1].tree + 7),
              (std::vector<int>{-5, -3, -1, 17, 1, 16, 0}));
    EXPECT_EQ(code_of(ht[1].tree, 0x00), "1");
    EXPECT_EQ(code_of(ht[1].tree, 0x01), "001");
    EXPECT_EQ(code_of(ht[1].tree, 0x10), "01");
    EXPECT_EQ(code_of(ht[1].tree, 0x11), "000");

    EXPECT_EQ(code_of(htc[0].tree, 0), "1");
    EXPECT_EQ(code_of(htc[0].tree, 1), "0101");
    // A code in this table is the value's four bits inverted: 5 gives 15 - 5 = 10, or 1010.
    for (int value = 0; value < 16; value++) {
        std::string bits;
        for (int i = 3; i >= 0; i--) {
            bits.push_back((15 - value) >> i & 1 ? '1' : '0');
        }
        EXPECT_EQ(code_of(htc[1].tree, value), bits);
    }
}

}  // namespace
