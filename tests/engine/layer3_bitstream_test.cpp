// Side information, scale factors and Huffman data read from crafted bit streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "band_lines.h"
#include "bit_writer.h"
#include "huffman_code.h"
#include "layer3.h"

namespace {

// A test loads a crafted stream into the state's reservoir, runs a reader on it and then asks
// bits_read() how far the reader moved. Google Test builds a new fixture object for each test, so
// the state starts fresh there, but within one test it carries over from one load() to the next.
class Layer3Bits : public ::testing::Test {
protected:
    // Prepares the shared decoding tables once for the suite. Tests also take expected values from
    // such tables, gainpow2 and ispow among them.
    static void SetUpTestSuite() { init_layer3(32); }

    void load(const BitWriter& bits)
    {
        // Ones after the stream show any bit read past it.
        std::fill_n(start(), RESERVOIR_FRAME_ROOM, 0xFF);
        std::copy(bits.bytes().begin(), bits.bytes().end(), start());
        // The copy replaced the last byte whole, so its unused low bits are set to ones again.
        // With 9 bits in the stream, byte 1 keeps its top bit and gets 0xFF >> 1 = 0x7F.
        if (bits.bit_count() % 8) {
            start()[bits.bit_count() / 8] |=
                static_cast<unsigned char>(0xFF >> bits.bit_count() % 8);
        }
        state->read_pointer = start();
        state->bit_index = 0;
    }

    unsigned char* start() { return state->reservoir[0] + RESERVOIR_BACKSTEP_ROOM; }
    // Whole bytes passed times 8 plus the bit offset in the current byte: a pointer one byte on
    // with bit_index 1 means 9 bits.
    long bits_read() { return (state->read_pointer - start()) * 8 + state->bit_index; }

    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
};

// ---- Side information ----

struct GranuleFields {
    // Raw values as they stand in the stream, before the reader turns them into gain pointers and
    // region starts. The defaults describe an empty long-block granule.
    int part2_3_length = 0;
    int big_values = 0;
    int global_gain = 0;
    int scalefac_compress = 0;
    bool window_switching = false;
    // Block type, mixed flag and subblock gains reach the stream only with window_switching; the
    // region counts and the third table number only without it.
    int block_type = 0;
    int mixed_block_flag = 0;
    int table_select[3] = {};
    int subblock_gain[3] = {};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1table_select = 0;
};

// Writes the fields up to the subblock gains or region counts.
void write_granule_head(BitWriter& bits, const GranuleFields& f, bool lsf)
{
    bits.put(f.part2_3_length, 12).put(f.big_values, 9).put(f.global_gain, 8);
    bits.put(f.scalefac_compress, lsf ? 9 : 4).put(f.window_switching, 1);
    // Both branches write 22 bits (2 + 1 + 10 + 9 or 15 + 4 + 3), so the size of the side
    // information does not depend on the block type.
    if (f.window_switching) {
        bits.put(f.block_type, 2).put(f.mixed_block_flag, 1);
        bits.put(f.table_select[0], 5).put(f.table_select[1], 5);
        for (int gain : f.subblock_gain) {
            bits.put(gain, 3);
        }
    } else {
        for (int table : f.table_select) {
            bits.put(table, 5);
        }
        bits.put(f.region0_count, 4).put(f.region1_count, 3);
    }
}

// Completes a granule to 59 bits for MPEG-1 and 63 for LSF. The refusal test calls the head
// function by itself, because it needs the stream position right after the head.
void write_granule(BitWriter& bits, const GranuleFields& f, bool lsf)
{
    write_granule_head(bits, f, lsf);
    // LSF streams carry no preflag bit; III_get_scale_factors_2 sets the flag from
    // scalefac_compress.
    if (!lsf) {
        bits.put(f.preflag, 1);
    }
    bits.put(f.scalefac_scale, 1).put(f.count1table_select, 1);
}

void write_side_info_start(BitWriter& bits, bool lsf, int channels, int main_data_begin,
                           const int scfsi[2])
{
    if (lsf) {
        // The zeros are the private bits, 1 or 2 for LSF and 5 or 3 for MPEG-1. A miscount would
        // shift the fields that follow. LSF has no scfsi either, so that argument goes unused
        // here.
        bits.put(main_data_begin, 8).put(0, channels == 1 ? 1 : 2);
        return;
    }
    bits.put(main_data_begin, 9).put(0, channels == 1 ? 5 : 3);
    for (int c = 0; c < channels; c++) {
        bits.put(scfsi[c], 4);
    }
}

int read_side_info(EngineState& state, SideInfo& side_info, bool lsf, int channels, int ms_stereo,
                   int rate)
{
    return lsf ? III_get_side_info_2(state, side_info, channels, ms_stereo, rate)
               : III_get_side_info_1(state, side_info, channels, ms_stereo, rate);
}

// Values differ between granules and channels, so a reader that mixes them up is caught: granule 1
// of channel 1 gets part2_3_length 1110 and big_values 111. c must be 0 or 1, since scalefac_scale
// and count1table_select take one bit each.
GranuleFields numbered_granule(bool lsf, int g, int c)
{
    GranuleFields f;
    f.part2_3_length = 1000 + 100 * g + 10 * c;
    f.big_values = 100 + 10 * g + c;
    f.global_gain = 150 + 10 * g + c;
    f.scalefac_compress = lsf ? 300 + c : 9 + c;
    f.table_select[0] = 1;
    f.table_select[1] = 2 + c;
    f.table_select[2] = 13;
    // The counts are stored less one: region 1 starts at band 7 + 1 = 8 and region 2 at band 8 + 2
    // + 1 = 11.
    f.region0_count = 7;
    f.region1_count = 2;
    f.preflag = 1;
    f.scalefac_scale = c;
    f.count1table_select = 1 - c;
    return f;
}

// The byte counts follow from the field widths. MPEG-1 stereo has 9 + 3 + 2 x 4 + 4 x 59 = 256
// bits, or 32 bytes, and LSF mono 8 + 1 + 63 = 72 bits, or 9 bytes.
TEST_F(Layer3Bits, SideInformationSizesAndFields)
{
    struct Case {
        bool lsf;
        int channels;
        int bytes;
        int rate;
    };
    for (const Case& test : {Case{false, 1, 17, 0}, Case{false, 2, 32, 0}, Case{true, 1, 9, 3},
                             Case{true, 2, 17, 3}}) {
        SCOPED_TRACE(testing::Message() << "lsf " << test.lsf << ", channels " << test.channels);
        const int granules = test.lsf ? 1 : 2;
        // ms_stereo moves the gain pointer on by that many entries. Two entries are a factor of
        // 2^(-2/4), the root of one half that mid/side decoding needs.
        const int ms_stereo = test.channels == 2 ? 2 : 0;
        const int scfsi[2] = {0b1010, 0b0101};
        BitWriter bits;
        write_side_info_start(bits, test.lsf, test.channels, test.lsf ? 200 : 400, scfsi);
        for (int g = 0; g < granules; g++) {
            for (int c = 0; c < test.channels; c++) {
                write_granule(bits, numbered_granule(test.lsf, g, c), test.lsf);
            }
        }
        load(bits);

        SideInfo side_info{};
        ASSERT_EQ(read_side_info(*state, side_info, test.lsf, test.channels, ms_stereo, test.rate),
                  1);
        EXPECT_EQ(bits_read(), 8 * test.bytes);
        EXPECT_EQ(side_info.main_data_begin, test.lsf ? 200u : 400u);
        const int16_t* long_start = bandInfo[test.rate].long_start;
        for (int g = 0; g < granules; g++) {
            for (int c = 0; c < test.channels; c++) {
                const GranuleFields f = numbered_granule(test.lsf, g, c);
                const GranuleInfo& gi = side_info.granule[c][g];
                EXPECT_EQ(gi.part2_3_length, f.part2_3_length);
                EXPECT_EQ(gi.big_values, f.big_values);
                EXPECT_EQ(gi.scalefac_compress, f.scalefac_compress);
                // long_gain points into gainpow2, where a larger global gain means a lower entry.
                // A gain of 150 with ms_stereo 2 gives entry 256 - 150 + 2 = 108.
                EXPECT_EQ(gi.long_gain, gainpow2 + 256 - f.global_gain + ms_stereo);
                EXPECT_EQ(gi.block_type, 0);
                EXPECT_EQ(gi.table_select[1], f.table_select[1]);
                EXPECT_EQ(gi.table_select[2], f.table_select[2]);
                // Region starts count pairs of lines, hence half the band's first line.
                EXPECT_EQ(gi.region1_start, long_start[8] / 2);
                EXPECT_EQ(gi.region2_start, long_start[11] / 2);
                EXPECT_EQ(gi.scalefac_scale, f.scalefac_scale);
                EXPECT_EQ(gi.count1table_select, f.count1table_select);
                if (!test.lsf) {
                    EXPECT_EQ(gi.preflag, 1);
                    // Granule 0 has nothing to reuse, so the reader marks it with -1; the bits in
                    // the stream apply to granule 1.
                    EXPECT_EQ(gi.scfsi, g == 0 ? -1 : scfsi[c]);
                }
            }
        }
    }
}

// 288 pairs are the 576 lines of a granule; a larger count would run past the spectrum.
TEST_F(Layer3Bits, BigValuesAbove288AreClamped)
{
    for (const bool lsf : {false, true}) {
        BitWriter bits;
        const int scfsi[2] = {};
        write_side_info_start(bits, lsf, 1, 0, scfsi);
        for (int g = 0; g < (lsf ? 1 : 2); g++) {
            GranuleFields f;
            // 289 is the first value over the limit and 511 the largest that 9 bits can hold.
            // MPEG-1 meets both, which is why its message is expected twice.
            f.big_values = g == 0 ? 289 : 511;
            write_granule(bits, f, lsf);
        }
        load(bits);

        SideInfo side_info{};
        testing::internal::CaptureStderr();
        ASSERT_EQ(read_side_info(*state, side_info, lsf, 1, 0, 0), 1);
        const std::string message = lsf ? "III_get_side_info_2: big_values too large!\n"
                                        : "III_get_side_info_1: big_values too "
                                          "large!\nIII_get_side_info_1: big_values too large!\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
        EXPECT_EQ(side_info.granule[0][0].big_values, 288);
        EXPECT_EQ(bits_read(), bits.bit_count());
    }
}

// The bad granule takes the last place: channel 1 of granule 0 for LSF, channel 1 of granule 1 for
// MPEG-1. The good granules before it must be read without complaint.
TEST_F(Layer3Bits, WindowSwitchingWithBlockType0IsRefusedAfterItsSubblockGains)
{
    for (const bool lsf : {false, true}) {
        SCOPED_TRACE(lsf ? "lsf" : "mpeg-1");
        const int granules = lsf ? 1 : 2;
        BitWriter bits;
        const int scfsi[2] = {};
        write_side_info_start(bits, lsf, 2, 0, scfsi);
        for (int g = 0; g < granules; g++) {
            write_granule(bits, numbered_granule(lsf, g, 0), lsf);
            if (g + 1 < granules) {
                write_granule(bits, numbered_granule(lsf, g, 1), lsf);
            }
        }
        GranuleFields bad;
        bad.window_switching = true;
        bad.block_type = 0;
        bad.subblock_gain[2] = 7;
        write_granule_head(bits, bad, lsf);
        // The reader has to stop right here, after the last subblock gain and before preflag or
        // scalefac_scale. Valid data follows, so the stop cannot come from the end of the stream.
        const int refused_at = bits.bit_count();
        write_granule(bits, numbered_granule(lsf, 0, 0), lsf);
        load(bits);

        SideInfo side_info{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_side_info(*state, side_info, lsf, 2, 0, 0), 0);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            lsf ? "III_get_side_info_2: Blocktype == 0 and window-switching == 1 not allowed.\n"
                : "Blocktype == 0 and window-switching == 1 not allowed.\n");
        EXPECT_EQ(bits_read(), refused_at);
    }
}

TEST_F(Layer3Bits, RegionStarts)
{
    struct Case {
        bool lsf;
        int rate;
        bool window_switching;
        int block_type;
        int region0_count;
        int region1_count;
        int region1_start;
        int region2_start;
    };
    // With window switching region 1 has a fixed start, and region 2 is empty because it starts at
    // 288. The fixed start depends on the rate and the block type: 18 pairs are 36 lines, 27 are
    // 54 and 54 are 108.
    const Case cases[] = {
        {false, 0, true, 3, 0, 0, 18, 288},
        {false, 0, true, 2, 0, 0, 18, 288},
        {true, 3, true, 2, 0, 0, 18, 288},
        {true, 3, true, 1, 0, 0, 27, 288},
        {true, 8, true, 3, 0, 0, 54, 288},
        // Boundaries from the band list, and past its end (band 24).
        {false, 0, false, 0, 3, 2, 8, 15},
        {false, 0, false, 0, 15, 7, 81, 288},
        {true, 8, false, 0, 15, 5, 238, 288},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << "rate " << test.rate << ", block type " << test.block_type << ", counts "
                     << test.region0_count << "/" << test.region1_count);
        BitWriter bits;
        const int scfsi[2] = {};
        write_side_info_start(bits, test.lsf, 1, 0, scfsi);
        GranuleFields f;
        f.window_switching = test.window_switching;
        f.block_type = test.block_type;
        f.region0_count = test.region0_count;
        f.region1_count = test.region1_count;
        write_granule(bits, f, test.lsf);
        // MPEG-1 side information needs a second granule; LSF stops after the first and leaves
        // this one unread.
        write_granule(bits, f, test.lsf);
        load(bits);

        SideInfo side_info{};
        ASSERT_EQ(read_side_info(*state, side_info, test.lsf, 1, 0, test.rate), 1);
        EXPECT_EQ(side_info.granule[0][0].region1_start, test.region1_start);
        EXPECT_EQ(side_info.granule[0][0].region2_start, test.region2_start);
    }
}

// ---- Scale factors ----

// Values 1, 2, ... that fit in bits (zeros for 0 bits), written and expected alike.
std::vector<int> numbered_values(int count, int bits, int first)
{
    std::vector<int> values;
    for (int i = 0; i < count; i++) {
        // The remainder by 2^bits - 1 keeps the values within 1 to 2^bits - 1, so a written value
        // differs from a cleared entry. For 3 bits and first 5 they run 6, 7, 1, 2, 3. The check
        // for 0 bits also avoids a division by zero.
        values.push_back(bits ? (first + i) % ((1 << bits) - 1) + 1 : 0);
    }
    return values;
}

void write_values(BitWriter& out, const std::vector<int>& values, int bits)
{
    for (int value : values) {
        out.put(value, bits);
    }
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Three calls work on one array: the first fills it, then full reuse and partial reuse build on
// what the earlier calls left there, so their order matters.
TEST_F(Layer3Bits, Mpeg1ScaleFactorsReuseGranule0WhereScfsiSaysSo)
{
    int scale_factors[39] = {};
    GranuleInfo granule{};
    granule.scalefac_compress = 15;  // slen1 4, slen2 3

    const std::vector<int> first = concat({numbered_values(11, 4, 0), numbered_values(10, 3, 0)});
    BitWriter bits;
    write_values(bits, numbered_values(11, 4, 0), 4);
    write_values(bits, numbered_values(10, 3, 0), 3);
    load(bits);
    // -1 asks for a complete read and must not be taken as a bit mask, in which it would have the
    // same reuse bits set as 15 below.
    granule.scfsi = -1;
    // Entry 21 belongs to the top long band, for which no scale factor is sent; the reader has to
    // clear a leftover there.
    scale_factors[21] = 99;
    EXPECT_EQ(III_get_scale_factors_1(*state, scale_factors, granule), 11 * 4 + 10 * 3);
    EXPECT_EQ(bits_read(), 11 * 4 + 10 * 3);
    EXPECT_EQ(std::vector<int>(scale_factors, scale_factors + 21), first);
    EXPECT_EQ(scale_factors[21], 0);

    load(BitWriter{});
    granule.scfsi = 15;
    EXPECT_EQ(III_get_scale_factors_1(*state, scale_factors, granule), 0);
    EXPECT_EQ(bits_read(), 0);
    EXPECT_EQ(std::vector<int>(scale_factors, scale_factors + 21), first);

    // Bits 2 and 0 keep bands 6-10 and 16-20; bands 0-5 and 11-15 are read anew.
    BitWriter partial;
    // Starting at 5 gives other values than the first call stored (6 to 11 in place of 1 to 6), so
    // bands read anew can be told from kept ones.
    write_values(partial, numbered_values(6, 4, 5), 4);
    write_values(partial, numbered_values(5, 3, 5), 3);
    load(partial);
    // The clear bits 3 and 1 stand for bands 0-5 and 11-15, so the call reads 6 x 4 + 5 x 3 = 39
    // bits.
    granule.scfsi = 0b0101;
    EXPECT_EQ(III_get_scale_factors_1(*state, scale_factors, granule), 6 * 4 + 5 * 3);
    std::vector<int> expected = first;
    std::copy_n(numbered_values(6, 4, 5).begin(), 6, expected.begin());
    std::copy_n(numbered_values(5, 3, 5).begin(), 5, expected.begin() + 11);
    EXPECT_EQ(std::vector<int>(scale_factors, scale_factors + 21), expected);
}

TEST_F(Layer3Bits, Mpeg1ShortBlockScaleFactorsIgnoreScfsi)
{
    for (const int mixed : {0, 1}) {
        // slen1 covers 6 short bands in 3 windows, 18 values. A mixed block has 8 long bands and
        // the short bands 3 to 5 in their place, 8 + 3 x 3 = 17.
        const int first_count = mixed ? 17 : 18;
        const std::vector<int> expected =
            concat({numbered_values(first_count, 3, 0), numbered_values(18, 1, 0),
                    std::vector<int>(3, 0)});
        BitWriter bits;
        write_values(bits, numbered_values(first_count, 3, 0), 3);
        write_values(bits, numbered_values(18, 1, 0), 1);
        load(bits);

        int scale_factors[39];
        // 99 fits no field of this test, so an entry that the reader skips stays visible.
        std::fill_n(scale_factors, 39, 99);
        GranuleInfo granule{};
        granule.scalefac_compress = 11;  // slen1 3, slen2 1
        granule.block_type = 2;
        granule.mixed_block_flag = mixed;
        // For a long block 15 would mean that nothing is read; here the full 72 bits, or 69 for a
        // mixed block, are expected.
        granule.scfsi = 15;
        EXPECT_EQ(III_get_scale_factors_1(*state, scale_factors, granule), first_count * 3 + 18);
        EXPECT_EQ(std::vector<int>(scale_factors, scale_factors + expected.size()), expected);
    }
}

TEST_F(Layer3Bits, LsfScaleFactorsFollowTheLengthWord)
{
    struct Case {
        int scalefac_compress;
        int intensity_stereo;
        int block_type;
        int preflag;
        std::vector<std::pair<int, int>> partitions;  // (values, bits)
        int zeros;                                    // appended
    };
    // In the first case 511 - 500 = 11 = 3 x 3 + 2 gives the lengths 3 and 2. In the last, 399 =
    // 16 x 24 + 15 splits into 24 = 5 x 4 + 4 and 15 = 4 x 3 + 3, which gives 4, 4, 3, 3.
    const Case cases[] = {
        // n_slen2[511]: table 2 with pre-emphasis, lengths 3 and 2.
        {511, 0, 0, 1, {{11, 3}, {10, 2}, {0, 0}, {0, 0}}, 1},
        // i_slen2[255]: table 5, lengths 3, 2, 0; never pre-emphasis.
        {511, 1, 0, 0, {{8, 3}, {8, 2}, {5, 0}, {0, 0}}, 1},
        // n_slen2[399] = 4, 4, 3, 3 in table 0, short blocks.
        {399, 0, 2, 0, {{9, 4}, {9, 4}, {9, 3}, {9, 3}}, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "scalefac_compress " << test.scalefac_compress
                                        << ", intensity " << test.intensity_stereo);
        BitWriter bits;
        std::vector<int> expected;
        int part2_length = 0;
        for (const auto& [count, length] : test.partitions) {
            const std::vector<int> values = numbered_values(count, length, 3);
            write_values(bits, values, length);
            expected.insert(expected.end(), values.begin(), values.end());
            part2_length += count * length;
        }
        expected.insert(expected.end(), test.zeros, 0);
        load(bits);

        int scale_factors[39];
        std::fill_n(scale_factors, 39, 99);
        int illegal_positions[39];
        std::fill_n(illegal_positions, 39, 99);
        GranuleInfo granule{};
        granule.scalefac_compress = test.scalefac_compress;
        granule.block_type = test.block_type;
        // Starts out opposite to the expected value, so the reader must write preflag both to set
        // it and to clear it.
        granule.preflag = 1 - test.preflag;
        EXPECT_EQ(III_get_scale_factors_2(*state, scale_factors, granule, test.intensity_stereo,
                                          test.intensity_stereo ? illegal_positions : nullptr),
                  part2_length);
        EXPECT_EQ(bits_read(), part2_length);
        EXPECT_EQ(granule.preflag, test.preflag);
        EXPECT_EQ(std::vector<int>(scale_factors, scale_factors + expected.size()), expected);
        if (test.intensity_stereo) {
            // The largest value of each field: 7, 3 and 0 (no bits), then the appended entry.
            std::vector<int> illegal;
            for (const auto& [count, length] : test.partitions) {
                // A field of n bits reserves its largest value, 2^n - 1, as the illegal position,
                // by which the stereo stage knows a band that is not intensity coded.
                illegal.insert(illegal.end(), count, (1 << length) - 1);
            }
            illegal.insert(illegal.end(), test.zeros, 0);
            EXPECT_EQ(std::vector<int>(illegal_positions, illegal_positions + illegal.size()),
                      illegal);
        }
    }
}

// ---- Intensity positions ----

constexpr int RATE_22050 = 3;

BandLines long_lines(int band)
{
    return long_band_lines(RATE_22050, band);
}

BandLines short_lines(int band, int window)
{
    return short_band_lines(RATE_22050, band, window);
}

// The intensity-coded right channel of a 22.05 kHz granule, whose scalefac_compress picks
// i_slen2 table 3: fields of 2, 3 and `width` bits for long bands 0-6, 7-13 and 14-20, or
// for short bands 0-3, 4-7 and 8-11.
struct IntensityCase {
    const char* name;
    // Also sets the illegal position of the top partition, 2^width - 1; a band with this position
    // must keep its two channels as they are.
    int width;
    int scale;  // the intensity scale, bit 0 of scalefac_compress
    int block_type;
    int ms_stereo;
    // First band of the intensity region in a long block; the bands below it must stay as coded.
    // max_band does the same for each window of a short block.
    int max_band_long;
    std::array<int, 3> max_band;
    std::vector<int> high_positions;                 // bands 14-20, or 8-11 window by window
    // Long band 21 and short band 12 have no position of their own. They take that of the band
    // before them if it lies in the intensity region, and are left alone if that position is
    // illegal. If the region starts only at the top band, they use position 0.
    std::vector<std::pair<BandLines, int>> rebuilt;  // bands rebuilt, each at its position
};

// Google Test finds this function by argument-dependent lookup, so it has to stay in the namespace
// of IntensityCase. Failures then show the name of the case and not its raw bytes.
void PrintTo(const IntensityCase& c, std::ostream* os)
{
    *os << c.name;
}

class Layer3IntensityPositions : public Layer3Bits,
                                 public testing::WithParamInterface<IntensityCase> {};

// Long cases start the intensity region at band 14; short ones at band 8 in window 0 and
// 10 in window 2, while window 1 has none (max_band 12), so that its band 12 lies above a
// band under the bound.
const IntensityCase intensity_cases[] = {
    {"Width1Long",
     1,
     1,
     0,
     0,
     14,
     {},
     {0, 1, 1, 0, 1, 0, 1},
     {{long_lines(14), 0}, {long_lines(17), 0}, {long_lines(19), 0}}},
    {"Width2LongMidSide",
     2,
     0,
     0,
     1,
     14,
     {},
     {3, 2, 0, 3, 1, 3, 2},
     {{long_lines(15), 2},
      {long_lines(16), 0},
      {long_lines(18), 1},
      {long_lines(20), 2},
      {long_lines(21), 2}}},
    {"Width3Long",
     3,
     1,
     0,
     0,
     14,
     {},
     {7, 6, 5, 0, 7, 1, 3},
     {{long_lines(15), 6},
      {long_lines(16), 5},
      {long_lines(17), 0},
      {long_lines(19), 1},
      {long_lines(20), 3},
      {long_lines(21), 3}}},
    {"Width4LongMidSide",
     4,
     1,
     0,
     1,
     14,
     {},
     {15, 7, 14, 9, 15, 0, 15},
     {{long_lines(15), 7}, {long_lines(16), 14}, {long_lines(17), 9}, {long_lines(19), 0}}},
    {"Width5Long",
     5,
     0,
     0,
     0,
     14,
     {},
     {31, 30, 7, 16, 31, 29, 21},
     {{long_lines(15), 30},
      {long_lines(16), 7},
      {long_lines(17), 16},
      {long_lines(19), 29},
      {long_lines(20), 21},
      {long_lines(21), 21}}},
    // A field of no bits holds only 0, its largest value.
    {"Width0Long", 0, 1, 0, 0, 14, {}, {}, {}},
    {"TopBandBelowTheBoundLong", 3, 1, 0, 0, 21, {}, {1, 2, 3, 4, 5, 6, 5}, {{long_lines(21), 0}}},
    {"TopBandBelowTheBoundLongMidSide",
     3,
     0,
     0,
     1,
     21,
     {},
     {1, 2, 3, 4, 5, 6, 5},
     {{long_lines(21), 0}}},
    {"Width1Short",
     1,
     0,
     2,
     0,
     0,
     {8, 12, 10},
     {0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1},
     {{short_lines(8, 0), 0},
      {short_lines(10, 0), 0},
      {short_lines(10, 2), 0},
      {short_lines(12, 1), 0}}},
    {"Width2ShortMidSide",
     2,
     1,
     2,
     1,
     0,
     {8, 12, 10},
     {3, 1, 2, 2, 3, 3, 1, 2, 3, 2, 1, 1},
     {{short_lines(9, 0), 2},
      {short_lines(10, 0), 1},
      {short_lines(11, 0), 2},
      {short_lines(12, 0), 2},
      {short_lines(12, 1), 0},
      {short_lines(11, 2), 1},
      {short_lines(12, 2), 1}}},
    {"Width3Short",
     3,
     0,
     2,
     0,
     0,
     {8, 12, 10},
     {6, 2, 0, 7, 6, 0, 5, 1, 7, 4, 5, 3},
     {{short_lines(8, 0), 6},
      {short_lines(10, 0), 5},
      {short_lines(11, 0), 4},
      {short_lines(12, 0), 4},
      {short_lines(12, 1), 0},
      {short_lines(11, 2), 3},
      {short_lines(12, 2), 3}}},
    {"Width4ShortMidSide",
     4,
     0,
     2,
     1,
     0,
     {8, 12, 10},
     {15, 3, 0, 9, 12, 0, 1, 6, 8, 15, 5, 15},
     {{short_lines(9, 0), 9},
      {short_lines(10, 0), 1},
      {short_lines(12, 1), 0},
      {short_lines(10, 2), 8}}},
    {"Width5Short",
     5,
     1,
     2,
     0,
     0,
     {8, 12, 10},
     {30, 9, 0, 31, 31, 0, 17, 4, 31, 25, 27, 12},
     {{short_lines(8, 0), 30},
      {short_lines(10, 0), 17},
      {short_lines(11, 0), 25},
      {short_lines(12, 0), 25},
      {short_lines(12, 1), 0},
      {short_lines(11, 2), 12},
      {short_lines(12, 2), 12}}},
    {"Width0ShortMidSide", 0, 1, 2, 1, 0, {8, 12, 10}, {}, {{short_lines(12, 1), 0}}},
};

// The LSF factors: odd positions lower the left channel, even ones the right, by the
// scale's step per two positions; mid/side raises both by the root of 2.
std::pair<Real, Real> lsf_factors(int position, int scale, int ms_stereo)
{
    // Scale 0 gives a step of 2^(-1/4) and scale 1 one of 2^(-1/2). At scale 1, position 5 lowers
    // the left channel by step^3 = 0.354 and position 4 the right one by step^2 = 0.5; position 0
    // leaves both equal.
    const Real step = std::pow(2.0, -(scale + 1) / 4.0);
    const Real gain = ms_stereo ? std::sqrt(2.0) : 1.0;
    if (position % 2) {
        return {gain * std::pow(step, (position + 1) / 2), gain};
    }
    return {gain, gain * std::pow(step, position / 2)};
}

// The positions come from the bit stream through the scale-factor reader, which also tells
// the stereo stage which position of each band is the illegal one.
TEST_P(Layer3IntensityPositions, RebuildTheCodedBandsOnly)
{
    const IntensityCase& c = GetParam();
    const int per_partition = c.block_type == 2 ? 12 : 7;
    ASSERT_EQ(c.high_positions.size(), c.width ? per_partition : 0u);
    BitWriter bits;
    // In the cases listed, the lower two partitions lie under the bound, so their positions must
    // have no effect on the spectrum.
    write_values(bits, numbered_values(per_partition, 2, 0), 2);
    write_values(bits, numbered_values(per_partition, 3, 0), 3);
    write_values(bits, c.high_positions, c.width);
    load(bits);

    GranuleInfo granule{};
    // The bits above the scale hold 36 x 2 + 6 x 3 + width, from which the reader recovers the
    // lengths as base-6 digits, so width can be 5 at most. Width 3 with scale 1 gives 2 x 93 + 1 =
    // 187.
    granule.scalefac_compress = 2 * (36 * 2 + 6 * 3 + c.width) + c.scale;
    granule.block_type = c.block_type;
    granule.max_band_long = c.max_band_long;
    std::copy(c.max_band.begin(), c.max_band.end(), granule.max_band);
    int scale_factors[39];
    int illegal_positions[39];
    ASSERT_EQ(III_get_scale_factors_2(*state, scale_factors, granule, 1, illegal_positions),
              per_partition * (2 + 3 + c.width));

    // Both channels get noise, the right one too: rebuilding has to replace its content, and an
    // untouched band has to keep it. The fixed seed repeats the same data in each run.
    std::mt19937 generator(5);
    std::uniform_real_distribution<Real> value(-1.0, 1.0);
    Real coded[2][GRANULE_LINES];
    for (auto& channel : coded) {
        std::generate(std::begin(channel), std::end(channel), [&] { return value(generator); });
    }
    Real spectrum[2][GRANULE_LINES];
    std::copy(&coded[0][0], &coded[0][0] + 2 * GRANULE_LINES, &spectrum[0][0]);
    FrameInfo frame{};
    frame.lsf = 1;
    frame.sample_rate_index = RATE_22050;

    III_intensity_stereo(spectrum, scale_factors, illegal_positions, granule, frame, c.ms_stereo);

    std::vector<std::pair<Real, Real>> factors(GRANULE_LINES);
    std::vector<bool> rebuilt(GRANULE_LINES);
    for (const auto& [lines, position] : c.rebuilt) {
        for (int j = 0; j < lines.count; j++) {
            const int n = lines.first + lines.step * j;
            factors[n] = lsf_factors(position, c.scale, c.ms_stereo);
            rebuilt[n] = true;
        }
    }
    for (int n = 0; n < GRANULE_LINES; n++) {
        // Rebuilt lines derive from the left channel alone and may differ by rounding; the other
        // lines are compared exactly, as the stereo stage must not touch them.
        if (rebuilt[n]) {
            const Real v = coded[0][n];
            ASSERT_NEAR(spectrum[0][n], v * factors[n].first, 1e-15) << n;
            ASSERT_NEAR(spectrum[1][n], v * factors[n].second, 1e-15) << n;
        } else {
            ASSERT_EQ(spectrum[0][n], coded[0][n]) << n;
            ASSERT_EQ(spectrum[1][n], coded[1][n]) << n;
        }
    }
}

// The name of the case becomes the last part of the test name, so it has to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(, Layer3IntensityPositions, testing::ValuesIn(intensity_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Huffman decoding and requantisation ----

// A long-block granule at 44.1 kHz whose gains are all 1.0 with zero scale factors.
GranuleInfo unit_gain_granule()
{
    GranuleInfo granule{};
    // Entry 256 - 210 = 46 of gainpow2 is 1.0, the gain at global_gain 210.
    granule.long_gain = gainpow2 + 256 - 210;
    for (const Real*& gain : granule.window_gain) {
        gain = granule.long_gain;
    }
    // Both region starts at 288 leave the whole range to table_select[0] unless a test moves
    // region1_start.
    granule.region1_start = 288;
    granule.region2_start = 288;
    return granule;
}

struct Decoded {
    int result;
    std::vector<Real> lines;
};

class Layer3Huffman : public Layer3Bits {
protected:
    // The granule is not const, because the decoder stores max_band, max_band_long and max_subband
    // in it and the tests read them afterwards.
    Decoded decode(GranuleInfo& granule, const BitWriter& bits, int part2_length = 0,
                   const int* scale_factors = zero_scale_factors)
    {
        load(bits);
        // The filling of -99 exposes lines that the decoder fails to write, including those that
        // should be zero.
        Decoded decoded{0, std::vector<Real>(GRANULE_LINES, -99.0)};
        decoded.result = III_dequantize_sample(*state, decoded.lines.data(), scale_factors, granule,
                                               0, part2_length);
        return decoded;
    }

    // Can serve as a default argument above its declaration, because default arguments are looked
    // up in the complete class.
    static constexpr int zero_scale_factors[39] = {};
};

std::vector<Real> lines_then_zeros(std::vector<Real> first)
{
    first.resize(GRANULE_LINES, 0.0);
    return first;
}

// Two pairs of table 1, (1, 1) signs + - and (0, 1) sign +: 9 bits; the remaining 286
// pairs use table 0 and cost nothing.
BitWriter two_table1_pairs()
{
    BitWriter bits;
    bits.put("000").put("01").put("001").put("0");
    return bits;
}

TEST_F(Layer3Huffman, BudgetRules)
{
    struct Case {
        // The budget for scale factors and Huffman data together. part2_length is taken off it: 19
        // - 10 leaves 9 bits, just what the two pairs use.
        int part2_3_length;
        int part2_length;
        int result;
        int bits_read;
        const char* message;
    };
    const Case cases[] = {
        {9, 0, 0, 9, ""},                                          // exact budget
        {19, 10, 0, 9, ""},                                        // after 10 scale-factor bits
        {29, 0, 0, 29, ""},                                        // 20 spare bits: 16, then 4
        {4, 0, 1, 9, "sorvel: Can't rewind stream by 5 bits!\n"},  // overrun by 5
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "part2_3_length " << test.part2_3_length);
        GranuleInfo granule = unit_gain_granule();
        granule.part2_3_length = test.part2_3_length;
        // The pairs fill the 576 lines, so no quadruple can follow and what the budget leaves over
        // has to be skipped.
        granule.big_values = 288;
        granule.region1_start = 2;
        granule.table_select[0] = 1;
        BitWriter bits = two_table1_pairs();
        bits.put(0, 20);

        testing::internal::CaptureStderr();
        const Decoded decoded = decode(granule, bits, test.part2_length);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.message);
        // An overrun is reported by result 1 and a message. The position then stays at the 9 bits
        // used, and the decoded lines are still delivered.
        EXPECT_EQ(decoded.result, test.result);
        EXPECT_EQ(bits_read(), test.bits_read);
        EXPECT_EQ(decoded.lines, lines_then_zeros({1.0, -1.0, 0.0, 1.0}));
        EXPECT_EQ(granule.max_band_long, 1);
        EXPECT_EQ(granule.max_subband, 1);
    }
}

TEST_F(Layer3Huffman, Count1StopsWhereTheBudgetEnds)
{
    struct Case {
        const char* bits;  // after the code word of the quadruple
        int part2_3_length;
        std::vector<Real> lines;
        int max_band_long;
    };
    const Case cases[] = {
        // Code word 0000 (all four set) and two of four sign bits: the rest stays zero,
        // and the line whose sign is missing still counts for the band maximum.
        {"01", 6, {1.0, -1.0}, 1},
        // The code word itself cut after two bits: four zeros.
        {"", 2, {}, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "part2_3_length " << test.part2_3_length);
        GranuleInfo granule = unit_gain_granule();
        granule.part2_3_length = test.part2_3_length;
        granule.count1table_select = 1;
        BitWriter bits;
        // Leaf value 15 has four bits set, one for each line of the quadruple. Its code word takes
        // 4 bits, so a budget of 6 leaves two signs.
        bits.put(code_of(htc[1].tree, 15)).put(test.bits);

        const Decoded decoded = decode(granule, bits);
        EXPECT_EQ(decoded.result, 0);
        // The position has to end at the budget even where the code word goes past it, as in the
        // second case, which has 2 bits of 4.
        EXPECT_EQ(bits_read(), test.part2_3_length);
        EXPECT_EQ(decoded.lines, lines_then_zeros(test.lines));
        EXPECT_EQ(granule.max_band_long, test.max_band_long);
    }
}

TEST_F(Layer3Huffman, Count1NeverPassesLine575)
{
    // 286 pairs of table 0 leave room for one quadruple; the other bits are skipped.
    GranuleInfo granule = unit_gain_granule();
    granule.big_values = 286;
    granule.count1table_select = 1;
    granule.part2_3_length = 40;
    BitWriter bits;
    bits.put(code_of(htc[1].tree, 0b1001)).put("10");
    bits.put(code_of(htc[1].tree, 0b1111)).put("0000");

    const Decoded decoded = decode(granule, bits);
    EXPECT_EQ(decoded.result, 0);
    EXPECT_EQ(bits_read(), 40);
    std::vector<Real> expected(GRANULE_LINES, 0.0);
    expected[572] = -1.0;
    expected[575] = 1.0;
    EXPECT_EQ(decoded.lines, expected);
    EXPECT_EQ(granule.max_band_long, 22);
    EXPECT_EQ(granule.max_subband, 32);
}

TEST_F(Layer3Huffman, EscapesAndLargestMagnitude)
{
    struct Case {
        int table;
        // x in the high four bits and y in the low four: 0x1F is the pair (1, 15).
        int leaf;
        const char* extra;  // escape and sign bits after the code word
        // Escape bits are added to a value of 15: 15 + 8191 = 8206 for table 23 and 15 + 3 = 18
        // for table 17. ispow then supplies the magnitude, and a sign bit of 1 makes it negative.
        Real line0;
        Real line1;
    };
    const Case cases[] = {
        // Table 15 has no escape bits: 15 is final and costs one sign bit.
        {15, 0xFF, "01", ispow[15], -ispow[15]},
        // Table 23: 13 escape bits reach 15 + 8191, the last ispow entry.
        {23, 0xF0,
         "1111111111111"
         "1",
         -ispow[8206], 0.0},
        // Table 17: 2 escape bits, after the sign of x.
        {17, 0x1F,
         "0"
         "11"
         "1",
         1.0, -ispow[18]},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "table " << test.table);
        GranuleInfo granule = unit_gain_granule();
        granule.big_values = 1;
        granule.table_select[0] = test.table;
        BitWriter bits;
        bits.put(code_of(ht[test.table].tree, test.leaf)).put(test.extra);
        granule.part2_3_length = bits.bit_count();

        const Decoded decoded = decode(granule, bits);
        EXPECT_EQ(decoded.result, 0);
        EXPECT_EQ(bits_read(), bits.bit_count());
        EXPECT_EQ(decoded.lines, lines_then_zeros({test.line0, test.line1}));
    }
}

TEST_F(Layer3Huffman, RequantisationGain)
{
    // Pair 31 starts long band 11 (line 62), where pre-emphasis adds 1 to the scale factor.
    GranuleInfo granule = unit_gain_granule();
    granule.long_gain = gainpow2 + 256 - 200;
    granule.big_values = 32;
    // Pairs 0 to 30 use table 0 and take no bits; pair 31 alone uses table 1.
    granule.region1_start = 31;
    granule.table_select[1] = 1;
    granule.preflag = 1;
    granule.scalefac_scale = 1;
    int scale_factors[39] = {};
    // With pre-emphasis this counts as 4, and scalefac_scale 1 makes each unit worth 4 in the
    // numerator: the exponent is (-10 - 16) / 4 = -6.5.
    scale_factors[11] = 3;
    BitWriter bits;
    bits.put(code_of(ht[1].tree, 0x10)).put("1");
    granule.part2_3_length = bits.bit_count();

    const Decoded decoded = decode(granule, bits, 0, scale_factors);
    EXPECT_EQ(decoded.result, 0);
    // 2^((global_gain - 210 - 2 (1 + scalefac_scale) (sf + pretab)) / 4)
    EXPECT_DOUBLE_EQ(decoded.lines[62], -std::pow(2.0, (200 - 210 - 2 * 2 * (3 + 1)) / 4.0));
    EXPECT_EQ(decoded.lines[63], 0.0);
    EXPECT_EQ(granule.max_band_long, 12);
    EXPECT_EQ(granule.max_subband, longLimit[0][12]);
}

// Pre-emphasis lowers each long band by the standard's pretab entry (and band 21 by nothing):
// with scalefac_scale 0 a line of 1 at the start of every band comes out as 2^(-pretab / 2).
TEST_F(Layer3Huffman, PreEmphasisLowersEachLongBandByItsPretabEntry)
{
    const int pretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
    for (int preflag : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "preflag " << preflag);
        GranuleInfo granule = unit_gain_granule();
        granule.big_values = 288;
        granule.table_select[0] = 1;
        granule.preflag = preflag;
        std::vector<Real> expected(GRANULE_LINES, 0.0);
        BitWriter bits;
        int band = 0;
        for (int line = 0; line < GRANULE_LINES; line += 2) {
            // Steps of two lines meet the band starts because these are even. After band 21 the
            // comparison is with the end of the list, 576, which line does not reach.
            if (line == bandInfo[0].long_start[band]) {
                bits.put(code_of(ht[1].tree, 0x10)).put("0");
                // Band 17 has pretab 3, so with preflag 1 its line comes out as 2^(-1.5) = 0.354.
                expected[line] = std::pow(2.0, -preflag * pretab[band] / 2.0);
                band++;
            } else {
                bits.put(code_of(ht[1].tree, 0x00));
            }
        }
        ASSERT_EQ(band, 22);
        granule.part2_3_length = bits.bit_count();

        const Decoded decoded = decode(granule, bits);
        EXPECT_EQ(decoded.result, 0);
        for (int line = 0; line < GRANULE_LINES; line++) {
            EXPECT_DOUBLE_EQ(decoded.lines[line], expected[line]) << "line " << line;
        }
    }
}

TEST_F(Layer3Huffman, ShortBlockLinesInterleaveByWindow)
{
    // Short band 0 has 4 lines per window: two pairs for window 0, then window 1.
    GranuleInfo granule = unit_gain_granule();
    granule.block_type = 2;
    // Three pairs are six lines: the first four fill window 0 of band 0, the last two go to window
    // 1.
    granule.big_values = 3;
    granule.region1_start = 18;
    granule.table_select[0] = 1;
    // One step of subblock gain is 8 entries of gainpow2, a factor of 2^(-8/4) = 1/4.
    granule.window_gain[1] = granule.long_gain + 8 * 1;  // subblock gain 1: a quarter
    BitWriter bits;
    for (int pair = 0; pair < 3; pair++) {
        bits.put(code_of(ht[1].tree, 0x11)).put("01");
    }
    granule.part2_3_length = bits.bit_count();

    const Decoded decoded = decode(granule, bits);
    EXPECT_EQ(decoded.result, 0);
    std::vector<Real> expected(GRANULE_LINES, 0.0);
    // Line i of window w lands at 3 x i + w, so window 0 takes 0, 3, 6 and 9, and window 1 takes 1
    // and 4.
    expected[0] = 1.0;
    expected[3] = -1.0;
    expected[6] = 1.0;
    expected[9] = -1.0;
    expected[1] = 0.25;
    expected[4] = -0.25;
    EXPECT_EQ(decoded.lines, expected);
    EXPECT_EQ(granule.max_band[0], 1);
    EXPECT_EQ(granule.max_band[1], 1);
    EXPECT_EQ(granule.max_band[2], 0);
    EXPECT_EQ(granule.max_subband, shortLimit[0][1]);
}

TEST_F(Layer3Huffman, EmptyGranuleMaxima)
{
    struct Case {
        int block_type;
        int mixed_block_flag;
        int max_band;
        int max_band_long;
        int max_subband;
    };
    const Case cases[] = {
        {0, 0, -1, 0, 1},  // long block (max_band not set)
        {2, 0, 0, 0, 1},   // pure short block
        {2, 1, 3, 0, 2},   // mixed block: its short part starts at band 3
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message()
                     << "block type " << test.block_type << ", mixed " << test.mixed_block_flag);
        GranuleInfo granule = unit_gain_granule();
        granule.block_type = test.block_type;
        granule.mixed_block_flag = test.mixed_block_flag;
        // -1 shows whether the decoder writes max_band: a long block must leave it alone, while a
        // short one must replace it with its first short band, 0 or 3, although no line is set.
        granule.max_band[0] = granule.max_band[1] = granule.max_band[2] = -1;

        const Decoded decoded = decode(granule, BitWriter{});
        EXPECT_EQ(decoded.result, 0);
        EXPECT_EQ(bits_read(), 0);
        EXPECT_EQ(decoded.lines, std::vector<Real>(GRANULE_LINES, 0.0));
        for (int w = 0; w < 3; w++) {
            EXPECT_EQ(granule.max_band[w], test.max_band);
        }
        EXPECT_EQ(granule.max_band_long, test.max_band_long);
        EXPECT_EQ(granule.max_subband, test.max_subband);
    }
}

}  // namespace
