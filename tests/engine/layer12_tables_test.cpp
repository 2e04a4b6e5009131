// The Layer I/II quantiser tables, the allocation tables and the choice between them.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "layer2.h"

namespace {

// Its messages go to standard error.
const EngineState engine_without_sink{};

// The tests of this suite read global tables and change none of them, so one init_layer2() call
// before the first test serves them together. A new test of muls or of the degrouping tables
// belongs in this fixture.
class Layer12Tables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_layer2(); }
};

// row picks the quantiser step and index the scale factor, so an entry is step x 2^(1 - index/3).
// Row 20, index 1 gives 0.8 x 1.5874 = 1.2699.
struct MulsCase {
    int row;
    int index;
    double value;
};

TEST_F(Layer12Tables, MulsHoldsTheScaledQuantiserSteps)
{
    const MulsCase cases[] = {
        {2, 0, 1.3333333333333333},    // 2/3 x 2
        {1, 3, -0.6666666666666666},   // -2/3 x 1
        {26, 0, 1.7777777777777777},   // 8/9 x 2
        {20, 1, 1.2699208415745595},   // 4/5 x 2^(2/3)
        {16, 0, 2.0 * 2.0 / 65535.0},  // the 16-bit quantiser of Layer I code 15
    };
    for (const MulsCase& c : cases) {
        EXPECT_DOUBLE_EQ(muls[c.row][c.index], c.value) << "row " << c.row << " index " << c.index;
    }
    // 2/3 x the smallest scale factor, 2^(1 - 62/3).
    EXPECT_NEAR(muls[2][62], 8.0103623e-07, 1e-14);
}

TEST_F(Layer12Tables, ScaleFactorIndex63AndRowZeroGiveZero)
{
    // Index 63 is an exception to the scale factor formula, which would give 2^(1 - 63/3) = 2^-20
    // there. The table must hold an exact zero instead, whatever the quantiser row.
    for (int row = 0; row < 27; row++) {
        EXPECT_EQ(muls[row][63], 0.0) << "row " << row;
    }
    // The degrouping tables use row 0 both for the middle level and for unused code words, so it
    // has to silence a sample at any scale factor.
    for (int index = 0; index < 64; index++) {
        EXPECT_EQ(muls[0][index], 0.0) << "index " << index;
    }
}

// rows holds three row numbers of muls, one per sample of the group. With three levels, digit 0
// maps to row 1 (-2/3), digit 1 to row 0 (zero) and digit 2 to row 2 (+2/3).
struct TripleCase {
    std::span<const int> table;
    int code;
    int rows[3];
};

TEST_F(Layer12Tables, DegroupingSplitsCodeWordsLowestDigitFirst)
{
    const TripleCase cases[] =
        {
            {grp_3tab, 0, {1, 1, 1}},
            {grp_3tab, 13, {0, 0, 0}},  // the middle level three times
            {grp_3tab, 5, {2, 0, 1}},   // 5 = 2 + 1 x 3 + 0 x 9
            {grp_3tab, 26, {2, 2, 2}},
            {grp_3tab, 27, {0, 0, 0}},  // past 3^3: unused code words decode to silence
            {grp_3tab, 31, {0, 0, 0}},
            {grp_5tab, 124, {20, 20, 20}},
            {grp_5tab, 127, {0, 0, 0}},
            {grp_9tab, 728, {26, 26, 26}},
            {grp_9tab, 1023, {0, 0, 0}},
        };
    for (const TripleCase& c : cases) {
        for (int slot = 0; slot < 3; slot++) {
            // Triples lie flat, so code 5 of grp_3tab occupies entries 15 to 17. The largest index
            // here is 3 x 1023 + 2 = 3071 in grp_9tab: a table needs room for the codes beyond its
            // last valid one, because the span does not check the index.
            EXPECT_EQ(c.table[3 * c.code + slot], c.rows[slot]) << "code " << c.code;
        }
    }
}

struct AllocTable {
    const char* name;
    // The span takes its length from the array, which lets the walk below check that the table
    // ends exactly where its last subband does.
    std::span<const AllocEntry> entries;
    int sblimit;
};

const AllocTable alloc_tables[] = {
    {"alloc_0", alloc_0, 27}, {"alloc_1", alloc_1, 30}, {"alloc_2", alloc_2, 8},
    {"alloc_3", alloc_3, 12}, {"alloc_4", alloc_4, 30},
};

// Every code entry is a grouped quantiser whose code words all have a triple in
// their degrouping table, or a plain one whose offset centres its codes on zero;
// the subband headers chain through the whole table.
TEST_F(Layer12Tables, AllocationTablesAreWellFormed)
{
    for (const AllocTable& table : alloc_tables) {
        SCOPED_TRACE(table.name);
        // Index of the current subband's header entry. Its bits field is the width nbal of the
        // allocation code, and the entries for codes 1 to 2^nbal - 1 follow it.
        size_t header = 0;
        for (int sb = 0; sb < table.sblimit; sb++) {
            ASSERT_LT(header, table.entries.size()) << "subband " << sb;
            const int nbal = table.entries[header].bits;
            // A wrong width would misplace the headers that follow, so the test stops here instead
            // of going on. Widths of 2 to 4 bits mean 4, 8 or 16 entries per subband.
            ASSERT_TRUE(nbal >= 2 && nbal <= 4) << "subband " << sb;
            EXPECT_EQ(table.entries[header].level_code, 0);
            // Code 0 shares its slot with the header, so the quantisers start at code 1.
            for (int code = 1; code < 1 << nbal; code++) {
                const AllocEntry entry = table.entries[header + code];
                if (entry.level_code > 0) {
                    // A positive level_code is the number of levels per sample, and three samples
                    // share a code word. 27 triples need 5 bits, 125 need 7 and 729 need 10, hence
                    // 32, 128 or 1024 code words.
                    const int room = entry.level_code == 3   ? 32
                                     : entry.level_code == 5 ? 128
                                                             : 1024;
                    EXPECT_TRUE(entry.level_code == 3 || entry.level_code == 5 ||
                                entry.level_code == 9);
                    EXPECT_EQ(1 << entry.bits, room) << "subband " << sb << " code " << code;
                } else {
                    EXPECT_TRUE(entry.bits >= 3 && entry.bits <= 16);
                    // A plain quantiser of n bits has 2^n - 1 levels. With 3 bits the offset is
                    // -(4 - 1) = -3, which moves the codes 0 to 6 to -3 to 3.
                    EXPECT_EQ(entry.level_code, -((1 << (entry.bits - 1)) - 1));
                }
            }
            header += 1 << nbal;
        }
        EXPECT_EQ(header, table.entries.size());
    }
}

struct EntryCase {
    std::span<const AllocEntry> table;
    // Flat index: the start of the subband plus the allocation code. In alloc_0 subbands 0 to 10
    // take 16 entries each and subbands 11 to 22 take 8, so subband 11 starts at 176 and subband
    // 23 at 176 + 12 x 8 = 272.
    int index;
    int bits;
    int level_code;
    const char* why;
};

TEST_F(Layer12Tables, AllocationEntriesFollowTheStandardTables)
{
    const EntryCase cases[] = {
        {alloc_0, 1, 5, 3, "subband 0 code 1: 3 levels grouped"},
        {alloc_0, 2, 3, -3, "subband 0 code 2: 7 levels"},
        {alloc_0, 15, 16, -32767, "subband 0 code 15: 65535 levels"},
        {alloc_0, 48 + 4, 10, 9, "subband 3 code 4: 9 levels grouped"},
        {alloc_0, 48 + 14, 13, -4095, "subband 3 code 14: 8191 levels"},
        {alloc_0, 48 + 15, 16, -32767, "subband 3 code 15: 65535 levels"},
        {alloc_0, 176 + 7, 16, -32767, "subband 11 code 7: 65535 levels"},
        {alloc_0, 272 + 3, 16, -32767, "subband 23 code 3: 65535 levels"},
        {alloc_2, 3, 10, 9, "subband 0 code 3: 9 levels grouped"},
        {alloc_2, 15, 15, -16383, "subband 0 code 15: 32767 levels"},
        {alloc_2, 32 + 7, 7, -63, "subband 2 code 7: 127 levels"},
        {alloc_4, 15, 14, -8191, "subband 0 code 15: 16383 levels"},
        {alloc_4, 64 + 3, 10, 9, "subband 4 code 3: 9 levels grouped"},
        {alloc_4, 120 + 3, 10, 9, "subband 11 code 3: 9 levels grouped"},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(c.table[c.index].bits, c.bits) << c.why;
        EXPECT_EQ(c.table[c.index].level_code, c.level_code) << c.why;
    }
}

// The first six numbers are inputs copied to the frame; the fields from table to joint_bound are
// what II_select_table has to leave in it. truncated tells whether a joint stereo bound was cut
// down, which also produces a message.
struct SelectionCase {
    int lsf;
    int sample_rate_index;
    int channels;
    int bitrate_index;
    int mode;
    int mode_ext;
    const AllocEntry* table;
    int sblimit;
    // Joint stereo (mode 1) puts the bound at 4 x (mode_ext + 1), limited to sblimit. The other
    // modes use sblimit itself.
    int joint_bound;
    bool truncated;
    const char* why;
};

TEST(Layer2TableSelection, FollowsRateChannelsAndMode)
{
    const SelectionCase cases[] = {
        {0, 0, 2, 6, 0, 0, alloc_2, 8, 8, false, "44.1 kHz stereo 96 kbit/s"},
        {0, 0, 2, 7, 0, 0, alloc_0, 27, 27, false, "44.1 kHz stereo 112 kbit/s"},
        {0, 0, 2, 10, 0, 0, alloc_1, 30, 30, false, "44.1 kHz stereo 192 kbit/s"},
        {0, 0, 1, 2, 3, 0, alloc_2, 8, 8, false, "44.1 kHz mono 48 kbit/s"},
        {0, 0, 1, 3, 3, 0, alloc_0, 27, 27, false, "44.1 kHz mono 56 kbit/s"},
        {0, 0, 1, 6, 3, 0, alloc_1, 30, 30, false, "44.1 kHz mono 96 kbit/s"},
        {0, 1, 2, 14, 0, 0, alloc_0, 27, 27, false, "48 kHz stays on alloc_0 at high rates"},
        {0, 1, 1, 1, 3, 0, alloc_2, 8, 8, false, "48 kHz mono 32 kbit/s"},
        {0, 2, 2, 6, 2, 0, alloc_3, 12, 12, false, "32 kHz dual channel 96 kbit/s"},
        {0, 2, 1, 2, 3, 0, alloc_3, 12, 12, false, "32 kHz mono 48 kbit/s"},
        {0, 2, 1, 3, 3, 0, alloc_0, 27, 27, false, "32 kHz mono 56 kbit/s"},
        {0, 2, 2, 10, 0, 0, alloc_1, 30, 30, false, "32 kHz stereo 192 kbit/s"},
        {1, 3, 2, 1, 0, 0, alloc_4, 30, 30, false, "MPEG-2 uses alloc_4 at any rate"},
        {1, 8, 1, 14, 3, 0, alloc_4, 30, 30, false, "MPEG-2.5 uses alloc_4 at any rate"},
        {0, 0, 2, 12, 1, 0, alloc_1, 30, 4, false, "joint stereo mode_ext 0"},
        {0, 0, 2, 12, 1, 3, alloc_1, 30, 16, false, "joint stereo mode_ext 3"},
        {0, 0, 2, 4, 1, 1, alloc_2, 8, 8, false, "bound 8 meets the limit of 8"},
        {0, 0, 2, 4, 1, 2, alloc_2, 8, 8, true, "bound 12 beyond the limit of 8"},
        {0, 2, 2, 4, 1, 3, alloc_3, 12, 12, true, "bound 16 beyond the limit of 12"},
    };
    for (const SelectionCase& c : cases) {
        FrameInfo frame{};
        frame.lsf = c.lsf;
        frame.sample_rate_index = c.sample_rate_index;
        frame.channels = c.channels;
        frame.bitrate_index = c.bitrate_index;
        frame.mode = c.mode;
        frame.mode_ext = c.mode_ext;
        ::testing::internal::CaptureStderr();
        II_select_table(engine_without_sink, frame);
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(frame.alloc_table, c.table) << c.why;
        EXPECT_EQ(frame.II_sblimit, c.sblimit) << c.why;
        EXPECT_EQ(frame.joint_bound, c.joint_bound) << c.why;
        // Cases without truncation expect an empty message, so a bound equal to the limit (8 and
        // 8) must stay silent, while 12 against 8 is reported.
        EXPECT_EQ(message, c.truncated
                               ? "libsorvel layer2: Truncating stereo boundary to sideband limit.\n"
                               : "")
            << c.why;
    }
}

// MPEG-1 chooses by the bit rate per channel: up to 48 kbit/s alloc_2 (alloc_3 at 32 kHz),
// 56 to 80 alloc_0, from 96 on alloc_1 (alloc_0 at 48 kHz). A row for every sampling rate and
// channel count, a column for every bit rate at a boundary of that choice at any rate.
TEST(Layer2TableSelection, FollowsTheBitRatePerChannelAtEveryBoundary)
{
    // Per channel 32 (16 for two), 48, 56, 80, 96 and 384 (192) kbit/s.
    const int mono_indices[6] = {1, 2, 3, 5, 6, 14};
    // The same rates per channel need other indices with two channels: index 7 is 112 kbit/s,
    // hence 56 for each channel.
    const int stereo_indices[6] = {1, 6, 7, 9, 10, 14};
    struct Row {
        int sample_rate_index;
        int channels;
        const AllocEntry* tables[6];
        const char* why;
    };
    const Row rows[] = {
        {0, 1, {alloc_2, alloc_2, alloc_0, alloc_0, alloc_1, alloc_1}, "44.1 kHz mono"},
        {0, 2, {alloc_2, alloc_2, alloc_0, alloc_0, alloc_1, alloc_1}, "44.1 kHz stereo"},
        {1, 1, {alloc_2, alloc_2, alloc_0, alloc_0, alloc_0, alloc_0}, "48 kHz mono"},
        {1, 2, {alloc_2, alloc_2, alloc_0, alloc_0, alloc_0, alloc_0}, "48 kHz stereo"},
        {2, 1, {alloc_3, alloc_3, alloc_0, alloc_0, alloc_1, alloc_1}, "32 kHz mono"},
        {2, 2, {alloc_3, alloc_3, alloc_0, alloc_0, alloc_1, alloc_1}, "32 kHz stereo"},
    };
    for (const Row& row : rows) {
        for (int column = 0; column < 6; column++) {
            // lsf stays 0 from the initialisation, which selects the MPEG-1 rules.
            FrameInfo frame{};
            frame.sample_rate_index = row.sample_rate_index;
            frame.channels = row.channels;
            frame.mode = row.channels == 1 ? 3 : 0;
            frame.bitrate_index = row.channels == 1 ? mono_indices[column] : stereo_indices[column];
            II_select_table(engine_without_sink, frame);
            EXPECT_EQ(frame.alloc_table, row.tables[column])
                << row.why << ", bit rate index " << frame.bitrate_index;
        }
    }
}

}  // namespace
