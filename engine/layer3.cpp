// Layer III decoding.

#include "layer3.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#include "common.h"
#include "decode_i386.h"
#include "diagnostics.h"
#include "engine_checks.h"
#include "hybrid_transform.h"
#include "vector_paths.h"

// ---- Tables, side information, scale factors, Huffman decoding, requantisation, frame driver ----

namespace {

// Band boundaries as the standards list them: long bands, and short bands within one window.
struct BandEdges {
    int16_t long_start[23];
    int16_t short_start[14];
};

constexpr BandInfo band_info(const BandEdges& edges)
{
    BandInfo info{};
    for (int b = 0; b < 23; b++) {
        info.long_start[b] = edges.long_start[b];
    }
    for (int b = 0; b < 22; b++) {
        info.long_width[b] = static_cast<int16_t>(edges.long_start[b + 1] - edges.long_start[b]);
    }
    for (int b = 0; b < 14; b++) {
        info.short_start[b] = static_cast<int16_t>(3 * edges.short_start[b]);
    }
    for (int b = 0; b < 13; b++) {
        info.short_width[b] = static_cast<int16_t>(edges.short_start[b + 1] - edges.short_start[b]);
    }
    return info;
}

constexpr BandEdges edges_44100 = {{0,  4,  8,   12,  16,  20,  24,  30,  36,  44,  52, 62,
                                    74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
                                   {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}};
constexpr BandEdges edges_48000 = {{0,  4,  8,   12,  16,  20,  24,  30,  36,  42,  50, 60,
                                    72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
                                   {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}};
constexpr BandEdges edges_32000 = {{0,  4,   8,   12,  16,  20,  24,  30,  36,  44,  54, 66,
                                    82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
                                   {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}};
constexpr BandEdges edges_22050 = {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
                                    116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
                                   {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}};
constexpr BandEdges edges_24000 = {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
                                    114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
                                   {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}};
// Also used for 11.025 and 12 kHz.
constexpr BandEdges edges_16000 = {{0,   6,   12,  18,  24,  30,  36,  44,  54,  66,  80, 96,
                                    116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
                                   {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}};
constexpr BandEdges edges_8000 = {{0,   12,  24,  36,  48,  60,  72,  88,  108, 132, 160, 192,
                                   232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
                                  {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}};

}  // namespace

constinit const BandInfo bandInfo[9] = {
    band_info(edges_44100), band_info(edges_48000), band_info(edges_32000),
    band_info(edges_22050), band_info(edges_24000), band_info(edges_16000),
    band_info(edges_16000), band_info(edges_16000), band_info(edges_8000),
};

int mapbuf0[9][152];
int mapbuf1[9][156];
int mapbuf2[9][44];
int* map[9][3];
int* mapend[9][3];
int longLimit[9][23];
int shortLimit[9][14];
unsigned int n_slen2[512];
unsigned int i_slen2[256];

const unsigned char slen[2][16] = {
    {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
    {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3},
};

const unsigned char stab[3][6][4] = {
    {{6, 5, 5, 5}, {6, 5, 7, 3}, {11, 10, 0, 0}, {7, 7, 7, 0}, {6, 6, 6, 3}, {8, 8, 5, 0}},
    {{9, 9, 9, 9}, {9, 9, 12, 6}, {18, 18, 0, 0}, {12, 12, 12, 0}, {12, 9, 9, 6}, {15, 12, 9, 0}},
    {{6, 9, 9, 9}, {6, 9, 12, 6}, {15, 18, 0, 0}, {6, 15, 12, 0}, {6, 12, 9, 6}, {6, 18, 9, 0}},
};

const int pretab1[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
const int pretab2[22] = {};

namespace {

int* put_map_entry(int* entry, int pairs, int first_line, int window, int band)
{
    entry[0] = pairs;
    entry[1] = first_line;
    entry[2] = window;
    entry[3] = band;
    return entry + 4;
}

void init_band_maps(int rate)
{
    const BandInfo& bands = bandInfo[rate];

    int* entry = mapbuf0[rate];
    int line = 0;
    for (int b = 0; b < 8; b++) {
        entry = put_map_entry(entry, bands.long_width[b] / 2, line, 3, b);
        line += bands.long_width[b];
    }
    // Below 32 kHz eight long bands reach further than two subbands, and the short bands
    // would run past the granule's end: the band that crosses line 576 keeps only the
    // lines below it in each window.
    for (int b = 3; b < 13 && line < GRANULE_LINES; b++) {
        const int width = std::min<int>(bands.short_width[b], (GRANULE_LINES - line) / 3);
        for (int w = 0; w < 3; w++) {
            entry = put_map_entry(entry, width / 2, line + w, w, b);
        }
        line += 3 * width;
    }
    map[rate][0] = mapbuf0[rate];
    mapend[rate][0] = entry;

    entry = mapbuf1[rate];
    line = 0;
    for (int b = 0; b < 13; b++) {
        for (int w = 0; w < 3; w++) {
            entry = put_map_entry(entry, bands.short_width[b] / 2, line + w, w, b);
        }
        line += 3 * bands.short_width[b];
    }
    map[rate][1] = mapbuf1[rate];
    mapend[rate][1] = entry;

    entry = mapbuf2[rate];
    for (int b = 0; b < 22; b++) {
        *entry++ = bands.long_width[b] / 2;
        *entry++ = b;
    }
    map[rate][2] = mapbuf2[rate];
    mapend[rate][2] = entry;
}

void init_limits(int rate, int limit)
{
    const BandInfo& bands = bandInfo[rate];
    for (int i = 0; i < 23; i++) {
        longLimit[rate][i] = std::min((bands.long_start[i] + 7) / 18 + 1, limit);
    }
    for (int i = 0; i < 14; i++) {
        shortLimit[rate][i] = std::min((bands.short_start[i] - 1) / 18 + 1, limit);
    }
}

unsigned int slen_word(unsigned s1, unsigned s2, unsigned s3, unsigned s4, unsigned table,
                       unsigned preflag)
{
    return s1 | s2 << 3 | s3 << 6 | s4 << 9 | table << 12 | preflag << 15;
}

void init_slen2()
{
    for (unsigned a = 0; a < 5; a++) {
        for (unsigned b = 0; b < 6; b++) {
            for (unsigned c = 0; c < 6; c++) {
                i_slen2[36 * a + 6 * b + c] = slen_word(a, b, c, 0, 3, 0);
            }
        }
    }
    for (unsigned a = 0; a < 4; a++) {
        for (unsigned b = 0; b < 4; b++) {
            for (unsigned c = 0; c < 4; c++) {
                i_slen2[180 + 16 * a + 4 * b + c] = slen_word(a, b, c, 0, 4, 0);
            }
        }
    }
    for (unsigned a = 0; a < 4; a++) {
        for (unsigned b = 0; b < 3; b++) {
            i_slen2[244 + 3 * a + b] = slen_word(a, b, 0, 0, 5, 0);
            n_slen2[500 + 3 * a + b] = slen_word(a, b, 0, 0, 2, 1);
        }
    }
    for (unsigned a = 0; a < 5; a++) {
        for (unsigned b = 0; b < 5; b++) {
            for (unsigned c = 0; c < 4; c++) {
                for (unsigned d = 0; d < 4; d++) {
                    n_slen2[80 * a + 16 * b + 4 * c + d] = slen_word(a, b, c, d, 0, 0);
                }
            }
        }
    }
    for (unsigned a = 0; a < 5; a++) {
        for (unsigned b = 0; b < 5; b++) {
            for (unsigned c = 0; c < 4; c++) {
                n_slen2[400 + 20 * a + 4 * b + c] = slen_word(a, b, c, 0, 1, 0);
            }
        }
    }
}

}  // namespace

void init_layer3(int limit)
{
    init_alias_tables();
    init_hybrid_tables();
    init_intensity_tables();
    for (int rate = 0; rate < 9; rate++) {
        init_band_maps(rate);
        init_limits(rate, limit);
    }
    init_slen2();
}

namespace {

// The per-granule fields that MPEG-1 and the lower sampling frequencies share; they
// differ in the width of scalefac_compress, the region start of long windows under
// window switching and the preflag, which LSF streams carry in the length words.
int read_granule_info(const EngineState& state, BitReader& reader, GranuleInfo& granule,
                      int ms_stereo, int sample_rate_index, bool lsf)
{
    // The fields have fixed widths: they are read a few words at a time and taken apart.
    const uint32_t lengths = reader.read(12 + 9);
    granule.part2_3_length = static_cast<int>(lengths >> 9);
    granule.big_values = static_cast<int>(lengths & 0x1FF);
    if (granule.big_values > 288) {
        engine_message(state, FAULT_BIG_VALUES_CLAMPED,
                       lsf ? "III_get_side_info_2: big_values too large!"
                           : "III_get_side_info_1: big_values too large!");
        granule.big_values = 288;
    }
    const int compress_bits = lsf ? 9 : 4;
    const uint32_t gain_word = reader.read(8 + compress_bits + 1);
    const int global_gain = static_cast<int>(gain_word >> (compress_bits + 1));
    // Mid/side sum and difference carry no 1/sqrt(2) of their own: the gain does.
    granule.long_gain = gainpow2 + 256 - global_gain + (ms_stereo ? 2 : 0);
    granule.scalefac_compress = static_cast<int>(gain_word >> 1 & ((1u << compress_bits) - 1));
    const bool window_switching = gain_word & 1;

    // 22 bits: block type (2), mixed block flag (1), two table selections (5 each) and three
    // subblock gains (3 each) under window switching; else three table selections and the
    // two region counts (4 and 3).
    const uint32_t blocks = reader.read(22);
    const auto bits = [blocks](int shift, int width) {
        return static_cast<int>(blocks >> shift & ((1u << width) - 1));
    };
    if (window_switching) {
        granule.block_type = bits(20, 2);
        granule.mixed_block_flag = bits(19, 1);
        granule.table_select[0] = bits(14, 5);
        granule.table_select[1] = bits(9, 5);
        granule.table_select[2] = 0;
        for (int w = 0; w < 3; w++) {
            granule.window_gain[w] = granule.long_gain + 8 * bits(6 - 3 * w, 3);
        }
        if (granule.block_type == 0) {
            engine_message(state, FAULT_BLOCK_TYPE,
                           lsf ? "III_get_side_info_2: Blocktype == 0 and window-switching == 1 "
                                 "not allowed."
                               : "Blocktype == 0 and window-switching == 1 not allowed.");
            return 0;
        }
        if (lsf && granule.block_type != 2) {
            granule.region1_start = sample_rate_index == 8 ? 54 : 27;
        } else {
            granule.region1_start = 36 / 2;
        }
        granule.region2_start = GRANULE_LINES / 2;
    } else {
        for (int r = 0; r < 3; r++) {
            granule.table_select[r] = bits(17 - 5 * r, 5);
        }
        const int region0_count = bits(3, 4);
        const int region1_count = bits(0, 3);
        const int16_t* long_start = bandInfo[sample_rate_index].long_start;
        granule.region1_start = long_start[region0_count + 1] / 2;
        // The counts can name a boundary past the band list: region 2 is then empty.
        const int region2_band = region0_count + region1_count + 2;
        granule.region2_start =
            region2_band <= 22 ? long_start[region2_band] / 2 : GRANULE_LINES / 2;
        granule.block_type = 0;
        granule.mixed_block_flag = 0;
    }
    const uint32_t flags = reader.read(lsf ? 2 : 3);
    if (!lsf) {
        granule.preflag = static_cast<int>(flags >> 2);
    }
    granule.scalefac_scale = static_cast<int>(flags >> 1 & 1);
    granule.count1table_select = static_cast<int>(flags & 1);
    return 1;
}

}  // namespace

int III_get_side_info_1(EngineState& state, SideInfo& side_info, int channels, int ms_stereo,
                        int sample_rate_index)
{
    BitReader reader(state);
    side_info.main_data_begin = reader.read(9);
    side_info.private_bits = reader.read(channels == 1 ? 5 : 3);
    for (int c = 0; c < channels; c++) {
        side_info.granule[c][0].scfsi = -1;
        side_info.granule[c][1].scfsi = static_cast<int>(reader.read(4));
    }
    int read = 1;
    for (int g = 0; g < 2 && read; g++) {
        for (int c = 0; c < channels && read; c++) {
            read = read_granule_info(state, reader, side_info.granule[c][g], ms_stereo,
                                     sample_rate_index, false);
        }
    }
    reader.store(state);
    return read;
}

int III_get_side_info_2(EngineState& state, SideInfo& side_info, int channels, int ms_stereo,
                        int sample_rate_index)
{
    BitReader reader(state);
    side_info.main_data_begin = reader.read(8);
    side_info.private_bits = channels == 1 ? reader.read(1) : reader.read(2);
    int read = 1;
    for (int c = 0; c < channels && read; c++) {
        read = read_granule_info(state, reader, side_info.granule[c][0], ms_stereo,
                                 sample_rate_index, true);
    }
    reader.store(state);
    return read;
}

namespace {

// Reads count values of bits bits each (none and zeros when bits is 0); returns the next slot.
int* read_scale_factors(EngineState& state, int* out, int count, int bits)
{
    for (int i = 0; i < count; i++) {
        *out++ = bits ? static_cast<int>(getbits_fast(state, bits)) : 0;
    }
    return out;
}

}  // namespace

int III_get_scale_factors_1(EngineState& state, int* scale_factors, GranuleInfo& granule)
{
    const int slen1 = slen[0][granule.scalefac_compress];
    const int slen2 = slen[1][granule.scalefac_compress];

    if (granule.block_type == 2) {
        const int first_count = granule.mixed_block_flag ? 8 + 9 : 18;
        int* out = read_scale_factors(state, scale_factors, first_count, slen1);
        out = read_scale_factors(state, out, 18, slen2);
        ENGINE_CHECK(out + 3 - scale_factors <= SCALE_FACTOR_SLOTS);
        std::fill_n(out, 3, 0);
        return first_count * slen1 + 18 * slen2;
    }

    // Granule 1 may take groups of long bands over from granule 0, whose scfsi is -1.
    struct Group {
        int first, count, bits, scfsi_bit;
    };
    const Group groups[4] = {
        {0, 6, slen1, 8}, {6, 5, slen1, 4}, {11, 5, slen2, 2}, {16, 5, slen2, 1}};
    const int reuse = granule.scfsi < 0 ? 0 : granule.scfsi;
    int part2_length = 0;
    for (const Group& group : groups) {
        if (!(reuse & group.scfsi_bit)) {
            read_scale_factors(state, scale_factors + group.first, group.count, group.bits);
            part2_length += group.count * group.bits;
        }
    }
    scale_factors[21] = 0;
    return part2_length;
}

int III_get_scale_factors_2(EngineState& state, int* scale_factors, GranuleInfo& granule,
                            int intensity_stereo, int* illegal_positions)
{
    const unsigned int word = intensity_stereo ? i_slen2[granule.scalefac_compress / 2]
                                               : n_slen2[granule.scalefac_compress];
    granule.preflag = static_cast<int>(word >> 15 & 1);
    const int shape = granule.block_type != 2 ? 0 : granule.mixed_block_flag ? 2 : 1;
    const unsigned char* partitions = stab[shape][word >> 12 & 7];

    int* out = scale_factors;
    int part2_length = 0;
    for (int p = 0; p < 4; p++) {
        const int bits = static_cast<int>(word >> (3 * p) & 7);
        if (intensity_stereo) {
            std::fill_n(illegal_positions + (out - scale_factors), partitions[p], (1 << bits) - 1);
        }
        out = read_scale_factors(state, out, partitions[p], bits);
        part2_length += partitions[p] * bits;
    }
    const int filled = static_cast<int>(out - scale_factors);
    ENGINE_CHECK(filled + 2 * shape + 1 <= SCALE_FACTOR_SLOTS);
    std::fill_n(out, 2 * shape + 1, 0);
    if (intensity_stereo) {
        std::fill_n(illegal_positions + filled, 2 * shape + 1, 0);
    }
    return part2_length;
}

namespace {

// The walk along a band map: where the next line goes, with the gain and the band of
// the map entry in use, and the highest band per window that took a non-zero value.
struct LineWalk {
    const int* entry;         // next map entry
    bool interleaved;         // short or mixed map: (pairs, first line, window, band)
    const int* scale_factor;  // next scale factor, one per map entry
    const int* pretab;        // next pre-emphasis value, one per long-map entry
    const GranuleInfo* granule;
    int shift;
    Real* spectrum;
    int position;
    int step;
    Real gain;
    int pairs_left;
    int window;  // 3: a long band
    int band;
    int maxima[4];  // windows 0..2, then long bands
};

inline __attribute__((always_inline)) void take_map_entry(LineWalk& walk)
{
    const int* entry = walk.entry;
    if (walk.interleaved) {
        walk.pairs_left = entry[0];
        walk.position = entry[1];
        walk.window = entry[2];
        walk.band = entry[3];
        walk.entry += 4;
        if (walk.window == 3) {
            walk.gain = walk.granule->long_gain[*walk.scale_factor++ << walk.shift];
            walk.step = 1;
        } else {
            walk.gain = walk.granule->window_gain[walk.window][*walk.scale_factor++ << walk.shift];
            walk.step = 3;
        }
    } else {
        walk.pairs_left = entry[0];
        walk.band = entry[1];
        walk.entry += 2;
        walk.gain = walk.granule->long_gain[(*walk.scale_factor++ + *walk.pretab++) << walk.shift];
    }
}

void put_line(LineWalk& walk, Real value)
{
    walk.spectrum[walk.position] = value;
    walk.position += walk.step;
}

// The most bits a big-value pair takes: a 19-bit code word, then two 13-bit escapes with
// their signs.
constexpr int PAIR_BITS = 19 + 2 * (13 + 1);

// A code word of more bits than the lookup takes: the tree walk from where the lookup
// stops. Returns the leaf; length receives the code word's bits.
int walk_long_code(const HuffTable& table, uint32_t entry, uint64_t bits, int& length)
{
    length = HUFF_LOOKUP_BITS;
    const int16_t* node = table.tree + (entry - HUFF_INNER);
    while (*node < 0) {
        node += (bits << length >> 63) ? 1 - *node : 1;
        length++;
    }
    return *node;
}

// The bits of a pair whose code word ends before bit at: each value that is 15 takes
// linbits escape bits (if the table has any), then each value that is not 0 a sign bit. Completes x and y and
// says where x's sign bit is; y's is the pair's last. Returns the bits of the pair.
int escaped_values(uint64_t bits, int at, int linbits, int& x, int& y, int& x_sign_at)
{
    if (x == 15 && linbits) {
        x += static_cast<int>(bits << at >> (64 - linbits));
        at += linbits;
    }
    x_sign_at = at;
    at += x != 0;
    if (y == 15 && linbits) {
        y += static_cast<int>(bits << at >> (64 - linbits));
        at += linbits;
    }
    return at + (y != 0);
}

// count big-value pairs from the walk's place on: with step 3 all within the current map
// entry, with step 1 (a long-block map) across as many entries as they reach, each taking
// its gain in turn. A pair's bits are its code word, then for each value its escape bits
// (a 15 of a table with linbits) and its sign bit (a value that is not 0). The big-value
// stage does not look at the budget; the end of the granule reports an overrun. Built
// once for tables with escapes and once for tables without, which need none of their
// handling.
template <bool with_escapes, int step>
inline __attribute__((always_inline)) void
decode_pairs(BitReader& reader, LineWalk& walk, const HuffTable& table, int count, int& remaining)
{
    BitReader in = reader;
    const uint32_t* const lookup = table.lookup;
    const int linbits = static_cast<int>(table.linbits);
    // Escapes move the sign bits and lengthen the pair: such entries take the long way.
    const uint32_t long_way = HUFF_INNER | (with_escapes ? 3u << 28 : 0);
    // Most pairs are a code word the lookup holds whole and their sign bits: one top-up of
    // the buffer holds short_pairs of them, so it is topped up once per so many pairs,
    // without asking. Any other pair tops it up to the most a pair can take (which leaves
    // its first bits as they were), and a fresh top-up follows it.
    constexpr int short_pair_bits = HUFF_LOOKUP_BITS + 2;
    constexpr int short_pairs = BitReader::MOST_BITS / short_pair_bits;
    const BitReader before = in;
    // Whether a value was not 0: the leaves of the entries taken, or'ed.
    constexpr uint32_t leaf_bits = 0xFF00;
    while (count > 0) {
        if (walk.pairs_left == 0) {
            take_map_entry(walk);
        }
        const int run = std::min(count, walk.pairs_left);
        const Real gain = walk.gain;
        // A value times the negated gain is exactly the negated product; a value of 0 has
        // no sign bit and stays +0.0.
        const Real gains[2] = {gain, -gain};
        Real* line = walk.spectrum + walk.position;
        Real* const end = line + 2 * step * run;
        uint32_t any_value = 0;
        while (line != end) {
            in.refill();
            for (int k = 0; k < short_pairs && line != end; k++, line += 2 * step) {
                uint64_t bits = in.buffer;
                const uint32_t entry = lookup[bits >> (64 - HUFF_LOOKUP_BITS)];
                if (!(entry & long_way)) [[likely]] {
                    // The sign bits sit where the lookup says; a value of 0 has none, and
                    // whatever bit is there picks +0.0 from ispow_signed all the same.
                    const int x = entry >> 12 & 15;
                    const int y = entry >> 8 & 15;
                    // Each shift takes six bits of the entry, as the processor's shifts do:
                    // the next pair's bits are one shift by the entry away from the lookup.
                    const uint64_t x_sign = bits << (entry >> 16 & 63) >> 63;
                    const uint64_t y_sign = bits << (entry >> 22 & 63) >> 63;
                    in.skip(static_cast<int>(entry & 63));
                    any_value |= entry;
                    line[0] = ispow_signed[x][x_sign] * gain;
                    line[step] = ispow_signed[y][y_sign] * gain;
                    continue;
                }
                bits = in.peek(PAIR_BITS);
                int length = entry >> 16 & 31;
                int leaf = static_cast<int>(entry >> 8 & 0xFF);
                if (entry & HUFF_INNER) {
                    leaf = walk_long_code(table, entry, bits, length);
                }
                int x = leaf >> 4;
                int y = leaf & 15;
                int x_sign_at;
                const int used =
                    escaped_values(bits, length, with_escapes ? linbits : 0, x, y, x_sign_at);
                in.skip(used);
                any_value |= (x | y) != 0 ? leaf_bits : 0;
                const uint64_t x_sign = (bits << x_sign_at >> 63) & (x != 0);
                const uint64_t y_sign = (bits << (used - 1) >> 63) & (y != 0);
                line[0] = ispow[x] * gains[x_sign];
                line[step] = ispow[y] * gains[y_sign];
                line += 2 * step;
                break;
            }
        }
        walk.position = static_cast<int>(end - walk.spectrum);
        if (any_value & leaf_bits) {
            walk.maxima[walk.window] = walk.band;
        }
        walk.pairs_left -= run;
        count -= run;
    }
    remaining -= static_cast<int>(in.taken_since(before));
    reader = in;
}

#if defined(__x86_64__)
// The same code for the vector targets whose processors all shift by a register and pick
// bit fields without the extra moves (BMI1 and BMI2: AVX2 and AVX-512). A build of its own
// rather than a vector target: it holds no vector code, and one build serves both.
template <bool with_escapes, int step>
__attribute__((target("avx2,bmi,bmi2"))) void decode_pairs_bmi2(BitReader& reader, LineWalk& walk,
                                                                const HuffTable& table, int count,
                                                                int& remaining)
{
    decode_pairs<with_escapes, step>(reader, walk, table, count, remaining);
}
#endif

// decode_pairs built for the table's escapes and the map entry's step between lines, on the
// engine's path.
template <bool with_escapes, int step>
void decode_pairs_on_path(BitReader& reader, LineWalk& walk, const HuffTable& table, int count,
                          int& remaining)
{
#if defined(__x86_64__)
    if (engine_vectors && engine_vectors->bmi2) {
        decode_pairs_bmi2<with_escapes, step>(reader, walk, table, count, remaining);
        return;
    }
#endif
    decode_pairs<with_escapes, step>(reader, walk, table, count, remaining);
}

void decode_pair_run(BitReader& reader, LineWalk& walk, const HuffTable& table, int count,
                     int& remaining)
{
    if (walk.step == 1) {
        table.linbits ? decode_pairs_on_path<true, 1>(reader, walk, table, count, remaining)
                      : decode_pairs_on_path<false, 1>(reader, walk, table, count, remaining);
    } else {
        table.linbits ? decode_pairs_on_path<true, 3>(reader, walk, table, count, remaining)
                      : decode_pairs_on_path<false, 3>(reader, walk, table, count, remaining);
    }
}

// Pairs of table 0 (and of 4 and 14, which share it) take no bits: they are all zeros.
void zero_pairs(LineWalk& walk, int count)
{
    for (int i = 0; i < 2 * count; i++) {
        put_line(walk, 0.0);
    }
}

// The most bits a quadruple takes: a 6-bit code word and four sign bits.
constexpr int QUAD_BITS = 6 + 4;

// A quadruple's four lines as multiples of the gain, by its leaf and the 4 bits after its
// code word: 0, or 1 negated by the value's sign bit. The sign bits follow the code word in
// the values' order, one per value of 1; the bits after them belong to what comes next.
// Each gain is positive: 0 times it is +0.0, and -1 times it the exact negation.
struct QuadFactors {
    float factor[256][4];
};

constexpr QuadFactors make_quad_factors()
{
    QuadFactors factors{};
    for (int leaf = 0; leaf < 16; leaf++) {
        for (int after = 0; after < 16; after++) {
            int sign_bit = 3;
            for (int i = 0; i < 4; i++) {
                float factor = 0.0f;
                if (leaf >> (3 - i) & 1) {
                    factor = (after >> sign_bit & 1) ? -1.0f : 1.0f;
                    sign_bit--;
                }
                factors.factor[leaf << 4 | after][i] = factor;
            }
        }
    }
    return factors;
}

constexpr QuadFactors quad_factors = make_quad_factors();

// Quadruples from the walk's place on, as many as the map entry holds whole and the
// budget holds with all their sign bits: each from its lookup entry and the four bits
// after its code word, its four lines stored without a branch. Returns how many it
// decoded; the quadruple it stops before (across map entries or past the end of the
// budget) is decode_quad's.
template <int step>
inline __attribute__((always_inline)) int
decode_quads(BitReader& reader, LineWalk& walk, const uint32_t* lookup, int quads, int& remaining)
{
    BitReader in = reader;
    const int count = std::min(quads, walk.pairs_left / 2);
    const Real gain = walk.gain;
    Real* line = walk.spectrum + walk.position;
    int left = remaining;
    uint32_t any_value = 0;
    int done = 0;
    bool within_budget = true;
    constexpr int quads_per_refill = BitReader::MOST_BITS / QUAD_BITS;
    while (done < count && within_budget) {
        in.refill();
        const int batch_end = std::min(count, done + quads_per_refill);
        for (; done < batch_end; done++, line += 4 * step) {
            const uint64_t bits = in.buffer;
            const uint32_t entry = lookup[bits >> (64 - HUFF_LOOKUP_BITS)];
            const int taken = static_cast<int>(entry & 63);
            if (taken > left) {
                within_budget = false;
                break;
            }
            left -= taken;
            in.skip(taken);
            any_value |= entry;
            const uint32_t after = static_cast<uint32_t>(bits << (entry >> 16 & 31) >> 60);
            const float* factor = quad_factors.factor[(entry >> 4 & 0xF0) | after];
            for (int i = 0; i < 4; i++) {
                line[i * step] = static_cast<Real>(factor[i]) * gain;
            }
        }
    }
    walk.position = static_cast<int>(line - walk.spectrum);
    walk.pairs_left -= 2 * done;
    if (any_value & 0xF00) {
        walk.maxima[walk.window] = walk.band;
    }
    remaining = left;
    reader = in;
    return done;
}

#if defined(__x86_64__)
template <int step>
__attribute__((target("avx2,bmi,bmi2"))) int decode_quads_bmi2(BitReader& reader, LineWalk& walk,
                                                               const uint32_t* lookup, int quads,
                                                               int& remaining)
{
    return decode_quads<step>(reader, walk, lookup, quads, remaining);
}
#endif

// decode_quads built for the map entry's step between lines, on the engine's path.
template <int step>
int decode_quads_on_path(BitReader& reader, LineWalk& walk, const uint32_t* lookup, int quads,
                         int& remaining)
{
#if defined(__x86_64__)
    if (engine_vectors && engine_vectors->bmi2) {
        return decode_quads_bmi2<step>(reader, walk, lookup, quads, remaining);
    }
#endif
    return decode_quads<step>(reader, walk, lookup, quads, remaining);
}

// One quadruple line by line, for one that crosses into the next map entry or past the
// end of the budget. Count1 data stops cleanly where the budget ends: a cut code word
// gives four zeros, a missing sign bit leaves the rest of the quadruple unwritten.
void decode_quad(BitReader& reader, LineWalk& walk, const uint32_t* lookup, int& remaining)
{
    const uint64_t bits = reader.peek(QUAD_BITS);
    const uint32_t entry = lookup[bits >> (64 - HUFF_LOOKUP_BITS)];
    int used = static_cast<int>(entry >> 16 & 31);
    int value = static_cast<int>(entry >> 8 & 15);
    if (used > remaining) {
        used = remaining;
        value = 0;
    }
    remaining -= used;
    for (int i = 0; i < 4; i++) {
        if (i % 2 == 0) {
            if (walk.pairs_left == 0) {
                take_map_entry(walk);
            }
            walk.pairs_left--;
        }
        if (value & (8 >> i)) {
            walk.maxima[walk.window] = walk.band;
            if (remaining <= 0) {
                break;
            }
            remaining--;
            put_line(walk, (bits << used >> 63) ? -walk.gain : walk.gain);
            used++;
        } else {
            put_line(walk, 0.0);
        }
    }
    reader.skip(used);
}

int clamp_band(const EngineState& state, int band, int most, const char* format)
{
    if (band > most) {
        engine_message(state, FAULT_BAND_CLAMPED, format, band);
        return most;
    }
    return band;
}

}  // namespace

int III_dequantize_sample(EngineState& state, Real spectrum[GRANULE_LINES],
                          const int* scale_factors, GranuleInfo& granule, int sample_rate_index,
                          int part2_length)
{
    int remaining = granule.part2_3_length - part2_length;
    // Every map covers 288 pairs, so big values and quadruples never walk past its end.
    int quads = (288 - granule.big_values) / 2;

    const int big_values = granule.big_values;
    const int region1 = granule.region1_start;
    const int region2 = granule.region2_start;
    int region_pairs[3];
    if (big_values <= region1) {
        region_pairs[0] = big_values;
        region_pairs[1] = 0;
        region_pairs[2] = 0;
    } else if (big_values <= region2) {
        region_pairs[0] = region1;
        region_pairs[1] = big_values - region1;
        region_pairs[2] = 0;
    } else {
        region_pairs[0] = region1;
        region_pairs[1] = region2 - region1;
        region_pairs[2] = big_values - region2;
    }

    const bool short_blocks = granule.block_type == 2;
    const bool mixed = short_blocks && granule.mixed_block_flag;
    LineWalk walk{};
    walk.entry = map[sample_rate_index][short_blocks ? (mixed ? 0 : 1) : 2];
    walk.interleaved = short_blocks;
    walk.scale_factor = scale_factors;
    walk.pretab = granule.preflag ? pretab1 : pretab2;
    walk.granule = &granule;
    walk.shift = 1 + granule.scalefac_scale;
    walk.spectrum = spectrum;
    walk.step = 1;
    walk.window = 3;
    const int first_short_max = mixed ? 2 : -1;
    walk.maxima[0] = walk.maxima[1] = walk.maxima[2] = first_short_max;
    walk.maxima[3] = -1;
    if (short_blocks) {
        // Short blocks jump about in the granule; lines no value reaches stay zero.
        std::fill_n(spectrum, GRANULE_LINES, 0.0);
    }

    // Under window switching region 2 starts at line 576 and is empty. Pairs go in runs
    // that share a table, and for short and mixed blocks a map entry.
    BitReader reader(state);
    for (int r = 0; r < 3; r++) {
        const HuffTable& table = ht[granule.table_select[r]];
        for (int pairs = region_pairs[r]; pairs > 0;) {
            if (walk.pairs_left == 0) {
                take_map_entry(walk);
                continue;
            }
            const bool zeros = table.tree[0] >= 0;
            // Long blocks decode the rest of the region in one run, whatever bands it crosses.
            const int run = short_blocks || zeros ? std::min(pairs, walk.pairs_left) : pairs;
            if (zeros) {
                zero_pairs(walk, run);
                walk.pairs_left -= run;
            } else {
                decode_pair_run(reader, walk, table, run, remaining);
            }
            pairs -= run;
        }
    }
    const uint32_t* const count1_lookup = htc[granule.count1table_select].lookup;
    while (quads > 0 && remaining > 0) {
        if (walk.pairs_left == 0) {
            take_map_entry(walk);
        }
        const int decoded =
            walk.step == 1 ? decode_quads_on_path<1>(reader, walk, count1_lookup, quads, remaining)
                           : decode_quads_on_path<3>(reader, walk, count1_lookup, quads, remaining);
        quads -= decoded;
        if (decoded == 0) {
            decode_quad(reader, walk, count1_lookup, remaining);
            quads--;
        }
    }
    reader.store(state);

    if (!short_blocks) {
        std::fill(spectrum + walk.position, spectrum + GRANULE_LINES, 0.0);
        const int long_max =
            clamp_band(state, walk.maxima[3], 21, "III_dequantize_sample: max %d is  > 21");
        granule.max_band_long = long_max + 1;
        granule.max_subband = longLimit[sample_rate_index][granule.max_band_long];
    } else {
        for (int w = 0; w < 3; w++) {
            granule.max_band[w] = walk.maxima[w] + 1;
        }
        granule.max_band_long = walk.maxima[3] + 1;
        const int rmax = std::max({walk.maxima[0], walk.maxima[1], walk.maxima[2]});
        if (rmax != 0) {
            const int r = clamp_band(state, rmax, 12, "III_dequantize_sample: rmax %d is > 12");
            granule.max_subband = shortLimit[sample_rate_index][r + 1];
        } else {
            const int long_max =
                clamp_band(state, walk.maxima[3], 21, "III_dequantize_sample: max[3] %d is > 21");
            granule.max_subband = longLimit[sample_rate_index][long_max + 1];
        }
    }

    // Skip stuffing and whatever else is left of the granule's bits.
    if (remaining > 0) {
        skip_bits(state, remaining);
    } else if (remaining < 0) {
        engine_message(state, FAULT_MAIN_DATA_OVERRUN, "sorvel: Can't rewind stream by %d bits!",
                       -remaining);
        return 1;
    }
    return 0;
}

int III_side_info_bytes(const FrameInfo& frame)
{
    return frame.lsf ? (frame.channels == 1 ? 9 : 17) : (frame.channels == 1 ? 17 : 32);
}

int III_own_main_data(const FrameInfo& frame)
{
    return std::max(0, frame.frame_body_size - 2 * frame.error_protection -
                           III_side_info_bytes(frame));
}

void III_carry_main_data(EngineState& state, const FrameInfo& frame)
{
    const int32_t carried = std::min(state.main_data_available, RESERVOIR_BACKSTEP_ROOM - 1);
    set_pointer(state, carried);
    state.main_data_available = III_own_main_data(frame) + carried;
}

int III_read_side_info(EngineState& state, const FrameInfo& frame, SideInfo& side_info)
{
    const int ms_stereo = frame.mode == 1 ? frame.mode_ext & 2 : 0;
    return frame.lsf ? III_get_side_info_2(state, side_info, frame.channels, ms_stereo,
                                           frame.sample_rate_index)
                     : III_get_side_info_1(state, side_info, frame.channels, ms_stereo,
                                           frame.sample_rate_index);
}

int III_read_granule(EngineState& state, const FrameInfo& frame, SideInfo& side_info, int g,
                     int scale_factors[2][SCALE_FACTOR_SLOTS], int* illegal_positions,
                     Real spectrum[2][GRANULE_LINES])
{
    const int intensity_stereo = frame.mode == 1 ? frame.mode_ext & 1 : 0;
    for (int c = 0; c < frame.channels; c++) {
        GranuleInfo& granule = side_info.granule[c][g];
        const int part2_length =
            frame.lsf ? III_get_scale_factors_2(state, scale_factors[c], granule,
                                                c == 1 ? intensity_stereo : 0, illegal_positions)
                      : III_get_scale_factors_1(state, scale_factors[c], granule);
        if (III_dequantize_sample(state, spectrum[c], scale_factors[c], granule,
                                  frame.sample_rate_index, part2_length)) {
            return 1;
        }
    }
    return 0;
}

int do_layer3(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    const int channels = frame.channels;
    const int ms_stereo = frame.mode == 1 ? frame.mode_ext & 2 : 0;
    const int intensity_stereo = frame.mode == 1 ? frame.mode_ext & 1 : 0;
    const int granules = frame.lsf ? 1 : 2;

    // The next frame's back-step may reach into this frame's main data, and into what its
    // own back-step brought in.
    const int own_main_data = III_own_main_data(frame);

    SideInfo side_info{};
    if (!III_read_side_info(state, frame, side_info)) {
        state.main_data_available = own_main_data;
        return MP3_ERR;
    }
    const int32_t backstep = static_cast<int32_t>(side_info.main_data_begin);
    if (set_pointer(state, backstep) == -1) {
        // The frame is lost, but the genuine main data before it is carried into its half:
        // a stream that starts mid-way may step back further than one frame's main data
        // again and again, and must not lose every frame for it.
        III_carry_main_data(state, frame);
        return MP3_ERR;
    }
    state.main_data_available = own_main_data + backstep;

    // One array per channel serves both granules: granule 1 may reuse granule 0's values.
    int scale_factors[2][SCALE_FACTOR_SLOTS] = {};
    int illegal_positions[SCALE_FACTOR_SLOTS];
    Real spectrum[2][GRANULE_LINES];
    Real time_slots[2][LINES_PER_SUBBAND][SUBBAND_COUNT];
    int clipped = 0;
    for (int g = 0; g < granules; g++) {
        if (III_read_granule(state, frame, side_info, g, scale_factors, illegal_positions,
                             spectrum)) {
            return clipped;
        }
        if (channels == 2) {
            GranuleInfo& left = side_info.granule[0][g];
            GranuleInfo& right = side_info.granule[1][g];
            if (ms_stereo) {
                III_mid_side(spectrum);
            }
            if (intensity_stereo) {
                III_intensity_stereo(spectrum, scale_factors[1],
                                     frame.lsf ? illegal_positions : nullptr, right, frame,
                                     ms_stereo);
            }
            if (ms_stereo || intensity_stereo) {
                left.max_subband = right.max_subband =
                    std::max(left.max_subband, right.max_subband);
            }
        }
        for (int c = 0; c < channels; c++) {
            III_alias_reduce(spectrum[c], side_info.granule[c][g]);
            III_hybrid(state, spectrum[c], time_slots[c], c, side_info.granule[c][g]);
        }
        for (int t = 0; t < LINES_PER_SUBBAND; t++) {
            clipped += synth_time_slot(state, channels, time_slots[0][t], time_slots[1][t],
                                       pcm_buffer, pcm_pos);
        }
    }
    return clipped;
}

// ---- Stereo processing, alias reduction, hybrid filterbank ----

const Real Ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
Real aa_cs[8];
Real aa_ca[8];
Real tan1_1[MPEG1_INTENSITY_POSITIONS];
Real tan2_1[MPEG1_INTENSITY_POSITIONS];
Real tan1_2[MPEG1_INTENSITY_POSITIONS];
Real tan2_2[MPEG1_INTENSITY_POSITIONS];
Real pow1_1[2][LSF_INTENSITY_POSITIONS];
Real pow2_1[2][LSF_INTENSITY_POSITIONS];
Real pow1_2[2][LSF_INTENSITY_POSITIONS];
Real pow2_2[2][LSF_INTENSITY_POSITIONS];

Real win[4][36];
Real win1[4][36];
alignas(32) Real win_lanes[4][36][4];
const int len[4] = {36, 36, 12, 36};
Real COS9[9];
Real tfcos36[9];
Real tfcos12[3];
Real COS6_1;
Real COS6_2;

namespace {

// A window value at block position i, divided by the output scaling that the fast
// transforms leave there (0.5 / cos of the long or short transform's phase).
Real long_window_entry(Real window, int i)
{
    return 0.5 * window / std::cos(std::numbers::pi * (2 * i + 19) / 72);
}

Real short_window_entry(Real window, int i)
{
    return 0.5 * window / std::cos(std::numbers::pi * (2 * i + 7) / 24);
}

Real long_sine(int i)
{
    return std::sin(std::numbers::pi * (2 * i + 1) / 72);
}

Real short_sine(int i)
{
    return std::sin(std::numbers::pi * (2 * i + 1) / 24);
}

}  // namespace

void init_alias_tables()
{
    for (int i = 0; i < 8; i++) {
        const Real root = std::sqrt(1.0 + Ci[i] * Ci[i]);
        aa_cs[i] = 1.0 / root;
        aa_ca[i] = Ci[i] / root;
    }
}

void init_hybrid_tables()
{
    for (int i = 0; i < 18; i++) {
        win[0][i] = win[1][i] = long_window_entry(long_sine(i), i);
    }
    for (int i = 18; i < 36; i++) {
        win[0][i] = win[3][i] = long_window_entry(long_sine(i), i);
    }
    for (int i = 0; i < 6; i++) {
        win[1][i + 18] = long_window_entry(1.0, i + 18);
        win[3][i + 12] = long_window_entry(1.0, i + 12);
        win[1][i + 24] = long_window_entry(std::sin(std::numbers::pi * (2 * i + 13) / 24), i + 24);
        win[1][i + 30] = win[3][i] = 0.0;
        win[3][i + 6] = long_window_entry(short_sine(i), i + 6);
    }

    for (int k = 0; k < 9; k++) {
        COS9[k] = std::cos(k * std::numbers::pi / 18);
    }
    for (int m = 0; m < 9; m++) {
        tfcos36[m] = 0.5 / std::cos(std::numbers::pi * (2 * m + 1) / 36);
    }
    for (int m = 0; m < 3; m++) {
        tfcos12[m] = 0.5 / std::cos(std::numbers::pi * (2 * m + 1) / 12);
    }
    COS6_1 = std::cos(std::numbers::pi / 6);
    COS6_2 = std::cos(std::numbers::pi / 3);

    for (int i = 0; i < 12; i++) {
        win[2][i] = short_window_entry(short_sine(i), i);
    }

    // Negating the odd positions of the rows used in odd subbands is the whole of the
    // frequency inversion.
    for (int t = 0; t < 4; t++) {
        for (int i = 0; i < 36; i++) {
            win1[t][i] = i >= len[t] ? 0.0 : (i % 2 == 0 ? win[t][i] : -win[t][i]);
        }
    }
    for (int t = 0; t < 4; t++) {
        for (int i = 0; i < 36; i++) {
            for (int lane = 0; lane < 4; lane++) {
                win_lanes[t][i][lane] = lane % 2 == 0 ? win[t][i] : win1[t][i];
            }
        }
    }
}

void init_intensity_tables()
{
    for (int i = 0; i < MPEG1_INTENSITY_POSITIONS; i++) {
        const Real t = std::tan(i * std::numbers::pi / 12);
        tan1_1[i] = t / (1.0 + t);
        tan2_1[i] = 1.0 / (1.0 + t);
        tan1_2[i] = std::numbers::sqrt2 * t / (1.0 + t);
        tan2_2[i] = std::numbers::sqrt2 / (1.0 + t);
    }
    for (int i = 0; i < LSF_INTENSITY_POSITIONS; i++) {
        for (int p = 0; p < 2; p++) {
            const Real base = std::pow(2.0, -0.25 * (p + 1));
            Real left = 1.0;
            Real right = 1.0;
            if (i % 2 == 1) {
                left = std::pow(base, (i + 1) / 2.0);
            } else if (i > 0) {
                right = std::pow(base, i / 2.0);
            }
            pow1_1[p][i] = left;
            pow2_1[p][i] = right;
            pow1_2[p][i] = std::numbers::sqrt2 * left;
            pow2_2[p][i] = std::numbers::sqrt2 * right;
        }
    }
}

void III_mid_side(Real spectrum[2][GRANULE_LINES])
{
    if (engine_vectors) {
        engine_vectors->mid_side(spectrum);
        return;
    }
    for (int n = 0; n < GRANULE_LINES; n++) {
        const Real mid = spectrum[0][n];
        const Real side = spectrum[1][n];
        spectrum[0][n] = mid + side;
        spectrum[1][n] = mid - side;
    }
}

namespace {

struct IntensityFactors {
    const Real* left;
    const Real* right;
    int positions;  // entries of each table
};

// The right channel's intensity positions, and what marks a band as not intensity-coded.
struct IntensityPositions {
    const int* positions;
    const int* illegal;  // per entry; null for MPEG-1, whose illegal position is always 7
};

// Rebuilds `count` lines, `step` apart from `first`, of both channels from the left
// channel at intensity position `position`, unless that is the band's illegal one.
void intensity_band(Real spectrum[2][GRANULE_LINES], const IntensityFactors& factors, int position,
                    int illegal, int first, int count, int step)
{
    if (position == illegal) {
        return;
    }
    ENGINE_CHECK(position >= 0 && position < factors.positions);
    for (int j = 0; j < count; j++) {
        const int n = first + step * j;
        ENGINE_CHECK(n >= 0 && n < GRANULE_LINES);
        const Real v = spectrum[0][n];
        spectrum[0][n] = v * factors.left[position];
        spectrum[1][n] = v * factors.right[position];
    }
}

// A band with a position of its own: scale-factor entry `entry`.
void coded_band(Real spectrum[2][GRANULE_LINES], const IntensityFactors& factors,
                const IntensityPositions& positions, int entry, int first, int count, int step)
{
    const int illegal = positions.illegal ? positions.illegal[entry] : MPEG1_ILLEGAL_POSITION;
    intensity_band(spectrum, factors, positions.positions[entry], illegal, first, count, step);
}

// The top band (long 21, short 12) has no position of its own. MPEG-1 takes the one of
// the band below, entry `below`, illegal or not; LSF streams only when that band lies in
// the intensity region itself, and otherwise play the top band at position 0, both
// factors 1, which is never illegal there.
void top_band(Real spectrum[2][GRANULE_LINES], const IntensityFactors& factors,
              const IntensityPositions& positions, int below, bool below_in_region, int first,
              int count, int step)
{
    const bool lsf = positions.illegal != nullptr;
    if (lsf && !below_in_region) {
        constexpr int none_illegal = -1;
        intensity_band(spectrum, factors, 0, none_illegal, first, count, step);
    } else {
        coded_band(spectrum, factors, positions, below, first, count, step);
    }
}

}  // namespace

void III_intensity_stereo(Real spectrum[2][GRANULE_LINES], const int* scale_factors,
                          const int* illegal_positions, const GranuleInfo& granule,
                          const FrameInfo& frame, int ms_stereo)
{
    IntensityFactors factors;
    if (frame.lsf) {
        const int scale = granule.scalefac_compress & 1;
        factors = ms_stereo
                      ? IntensityFactors{pow1_2[scale], pow2_2[scale], LSF_INTENSITY_POSITIONS}
                      : IntensityFactors{pow1_1[scale], pow2_1[scale], LSF_INTENSITY_POSITIONS};
    } else {
        factors = ms_stereo ? IntensityFactors{tan1_2, tan2_2, MPEG1_INTENSITY_POSITIONS}
                            : IntensityFactors{tan1_1, tan2_1, MPEG1_INTENSITY_POSITIONS};
    }
    const IntensityPositions positions{scale_factors, frame.lsf ? illegal_positions : nullptr};
    const BandInfo& bands = bandInfo[frame.sample_rate_index];

    if (granule.block_type != 2) {
        for (int sfb = granule.max_band_long; sfb < 21; sfb++) {
            coded_band(spectrum, factors, positions, sfb, bands.long_start[sfb],
                       bands.long_width[sfb], 1);
        }
        top_band(spectrum, factors, positions, 20, granule.max_band_long <= 20,
                 bands.long_start[21], GRANULE_LINES - bands.long_start[21], 1);
        return;
    }

    const int mixed = granule.mixed_block_flag;
    bool long_part = mixed != 0;
    for (int w = 0; w < 3; w++) {
        const int lowest = granule.max_band[w];
        if (lowest > 3) {
            long_part = false;
        }
        for (int sfb = lowest; sfb < 12; sfb++) {
            coded_band(spectrum, factors, positions, 3 * sfb + w - mixed,
                       bands.short_start[sfb] + w, bands.short_width[sfb], 3);
        }
        top_band(spectrum, factors, positions, 3 * 11 + w - mixed, lowest <= 11,
                 bands.short_start[12] + w, bands.short_width[12], 3);
    }
    if (long_part) {
        for (int sfb = granule.max_band_long; sfb < 8; sfb++) {
            coded_band(spectrum, factors, positions, sfb, bands.long_start[sfb],
                       bands.long_width[sfb], 1);
        }
    }
}

void III_alias_reduce(Real lines[GRANULE_LINES], const GranuleInfo& granule)
{
    int boundaries = granule.max_subband - 1;
    if (granule.block_type == 2) {
        boundaries = granule.mixed_block_flag ? 1 : 0;
    }
    ENGINE_CHECK(boundaries < SUBBAND_COUNT);
    if (engine_vectors) {
        engine_vectors->alias_reduce(lines, boundaries);
        return;
    }
    for (int b = 0; b < boundaries; b++) {
        Real* upper = lines + LINES_PER_SUBBAND * (b + 1);
        Real* lower = upper - 1;
        for (int i = 0; i < 8; i++) {
            const Real lo = lower[-i];
            const Real up = upper[i];
            lower[-i] = lo * aa_cs[i] - up * aa_ca[i];
            upper[i] = up * aa_cs[i] + lo * aa_ca[i];
        }
    }
}

void dct36(Real* in, const Real* prev_overlap, Real* next_overlap, const Real* window, Real* out)
{
    dct36_transform(in, prev_overlap, next_overlap, window, out, SUBBAND_COUNT);
}

void dct12(const Real* in, const Real* prev_overlap, Real* next_overlap, const Real* window,
           Real* out)
{
    for (int i = 0; i < 6; i++) {
        out[SUBBAND_COUNT * i] = prev_overlap[i];
    }

    for (int s = 0; s < 3; s++) {
        Real x0 = in[s], x1 = in[3 + s], x2 = in[6 + s];
        Real x3 = in[9 + s], x4 = in[12 + s], x5 = in[15 + s];

        x5 += x4;
        x4 += x3;
        x3 += x2;
        x2 += x1;
        x1 += x0;
        x5 += x3;
        x3 += x1;

        const Real t1 = x0 - x4;
        const Real t2 = (x1 - x5) * tfcos12[1];
        const Real p = t1 + t2;
        const Real q = t1 - t2;

        x2 *= COS6_1;
        x3 *= COS6_1;
        x0 += x4 * COS6_2;
        x1 += x5 * COS6_2;

        const Real e = x0 + x2;
        const Real f = x0 - x2;
        const Real g = (x1 + x3) * tfcos12[0];
        const Real h = (x1 - x3) * tfcos12[2];
        const Real r3 = e + g;
        const Real r4 = e - g;
        const Real r2 = f + h;
        const Real r0 = f - h;

        // y[i] belongs at position 6 + 6s + i of the 36-sample block.
        const Real y[12] = {r0 * window[0], q * window[1],  r4 * window[2], r4 * window[3],
                            q * window[4],  r0 * window[5], r2 * window[6], p * window[7],
                            r3 * window[8], r3 * window[9], p * window[10], r2 * window[11]};
        if (s == 0) {
            for (int i = 0; i < 12; i++) {
                out[SUBBAND_COUNT * (6 + i)] = prev_overlap[6 + i] + y[i];
            }
        } else if (s == 1) {
            for (int i = 0; i < 6; i++) {
                out[SUBBAND_COUNT * (12 + i)] += y[i];
                next_overlap[i] = y[6 + i];
            }
        } else {
            for (int i = 0; i < 6; i++) {
                next_overlap[i] += y[i];
                next_overlap[6 + i] = y[6 + i];
            }
        }
    }

    for (int i = 12; i < 18; i++) {
        next_overlap[i] = 0.0;
    }
}

void III_hybrid(EngineState& state, Real in[GRANULE_LINES],
                Real out[LINES_PER_SUBBAND][SUBBAND_COUNT], int channel, const GranuleInfo& granule)
{
    ENGINE_CHECK(granule.max_subband >= 0 && granule.max_subband <= SUBBAND_COUNT);
    const int half = state.overlap_half[channel];
    const Real* prev = state.overlap[half][channel];
    Real* next = state.overlap[1 - half][channel];
    state.overlap_half[channel] = 1 - half;

    // Even subbands take a row of win, odd ones the same row of win1.
    const auto transform = [&](int sb, int type) {
        const int at = LINES_PER_SUBBAND * sb;
        const Real* window = sb % 2 == 0 ? win[type] : win1[type];
        if (type == 2) {
            dct12(in + at, prev + at, next + at, window, &out[0][sb]);
        } else {
            dct36(in + at, prev + at, next + at, window, &out[0][sb]);
        }
    };

    int sb = 0;
    if (granule.mixed_block_flag) {
        transform(0, 0);
        transform(1, 0);
        sb = 2;
    }
    // Long blocks several subbands at a time, as far as the pairs reach in whole vectors.
    if (engine_vectors && granule.block_type != 2) {
        const int lanes = engine_vectors->long_block_lanes;
        for (; sb + lanes <= granule.max_subband + 1; sb += lanes) {
            const int at = LINES_PER_SUBBAND * sb;
            engine_vectors->dct36_lanes(in + at, prev + at, next + at, granule.block_type,
                                        &out[0][sb]);
        }
    }
    for (; sb < granule.max_subband; sb += 2) {
        transform(sb, granule.block_type);
        transform(sb + 1, granule.block_type);
    }

    for (; sb < SUBBAND_COUNT; sb++) {
        for (int i = 0; i < LINES_PER_SUBBAND; i++) {
            out[i][sb] = prev[LINES_PER_SUBBAND * sb + i];
            next[LINES_PER_SUBBAND * sb + i] = 0.0;
        }
    }
}
