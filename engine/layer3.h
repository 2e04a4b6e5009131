// The Layer III decoder: its records, its shared tables and its stages.
#pragma once

#include "engine.h"

constexpr int GRANULE_LINES = SUBBAND_COUNT * LINES_PER_SUBBAND;  // 576
// Scale factors of one granule and channel: at most 13 short bands x 3 windows.
constexpr int SCALE_FACTOR_SLOTS = 39;

// Scale-factor band boundaries of one sampling rate.
struct BandInfo {
    int16_t long_start[23];  // first line of each long band, then 576
    int16_t long_width[22];
    int16_t short_start[14];  // 3 x first line of each short band (window-interleaved), then 576
    int16_t short_width[13];  // lines per window
};

struct GranuleInfo {
    int scfsi;  // -1 in granule 0: read all scale factors
    int part2_3_length;
    int big_values;
    int scalefac_compress;
    int block_type;
    int mixed_block_flag;
    int table_select[3];
    int max_band[3];
    int max_band_long;
    int max_subband;
    int region1_start;  // in line pairs
    int region2_start;  // in line pairs
    int preflag;
    int scalefac_scale;
    int count1table_select;
    const Real* window_gain[3];  // into gainpow2
    const Real* long_gain;       // into gainpow2
};

struct SideInfo {
    uint32_t main_data_begin;
    uint32_t private_bits;
    GranuleInfo granule[2][2];  // [channel][granule]
};

struct HuffTable {
    uint32_t linbits;
    const int16_t* tree;
    // By the next HUFF_LOOKUP_BITS bits, for a code word that short: in bits 0-5 the bits
    // it takes with its sign bits, so that a shift by the whole entry steps past them; its
    // leaf in bits 8-15 and its length in bits 16-20; for the big-value tables also where
    // the second value's sign bit lies (bits 22-26) and the number of values of 15, which
    // take escape bits (28-29). Bits 21 and 27 are 0: the entry shifted down to a sign
    // bit's place is a shift count to it. For a longer code word HUFF_INNER + the tree
    // entry where the walk goes on.
    const uint32_t* lookup;
};
constexpr int HUFF_LOOKUP_BITS = 8;
constexpr uint32_t HUFF_INNER = 0x80000000;

// gainpow2[k] = 2^(-(k - 46) / 4). Beyond the 378 entries a valid stream reaches,
// the table goes on by the same formula up to the largest index any stream can
// form: 256 - 0 (global gain) + 2 (mid/side) + 8 x 7 (subblock gain) + (31 << 2).
constexpr int GAINPOW2_SIZE = 256 + 2 + 8 * 7 + (31 << 2) + 1;
// These power tables are generated (engine/power_tables.cpp) with the C library's pow.
extern const Real gainpow2[GAINPOW2_SIZE];
// ispow[n] = n^(4/3).
extern const Real ispow[8207];
// ispow of the values 0..15 by sign bit: the value, then its negation; 0 stays +0.0.
extern const Real ispow_signed[16][2];

extern const BandInfo bandInfo[9];
extern int mapbuf0[9][152];
extern int mapbuf1[9][156];
extern int mapbuf2[9][44];
extern int* map[9][3];
extern int* mapend[9][3];
extern int longLimit[9][23];
extern int shortLimit[9][14];
extern unsigned int n_slen2[512];
extern unsigned int i_slen2[256];

extern const unsigned char slen[2][16];
extern const unsigned char stab[3][6][4];
extern const int pretab1[22];
extern const int pretab2[22];
extern const HuffTable ht[32];
extern const HuffTable htc[2];

// Stereo and alias reduction.
extern const Real Ci[8];
extern Real aa_cs[8];
extern Real aa_ca[8];
// Intensity positions with factors: MPEG-1 fields have up to 4 bits, LSF ones up to 5.
constexpr int MPEG1_INTENSITY_POSITIONS = 16;
constexpr int LSF_INTENSITY_POSITIONS = 32;
// The MPEG-1 position that marks a band as not intensity-coded.
constexpr int MPEG1_ILLEGAL_POSITION = 7;
extern Real tan1_1[MPEG1_INTENSITY_POSITIONS];
extern Real tan2_1[MPEG1_INTENSITY_POSITIONS];
extern Real tan1_2[MPEG1_INTENSITY_POSITIONS];
extern Real tan2_2[MPEG1_INTENSITY_POSITIONS];
extern Real pow1_1[2][LSF_INTENSITY_POSITIONS];
extern Real pow2_1[2][LSF_INTENSITY_POSITIONS];
extern Real pow1_2[2][LSF_INTENSITY_POSITIONS];
extern Real pow2_2[2][LSF_INTENSITY_POSITIONS];

// Hybrid filterbank.
extern Real win[4][36];
extern Real win1[4][36];
// The rows as four consecutive subbands from an even one take them: win, win1, win, win1.
extern Real win_lanes[4][36][4];
extern const int len[4];
extern Real COS9[9];
extern Real tfcos36[9];
extern Real tfcos12[3];
extern Real COS6_1;
extern Real COS6_2;

void init_layer3(int limit);
// Parts of init_layer3, called by it in this order between the power tables and the band maps.
void init_alias_tables();
void init_hybrid_tables();
void init_intensity_tables();

int III_get_side_info_1(EngineState& state, SideInfo& side_info, int channels, int ms_stereo,
                        int sample_rate_index);
int III_get_side_info_2(EngineState& state, SideInfo& side_info, int channels, int ms_stereo,
                        int sample_rate_index);
int III_get_scale_factors_1(EngineState& state, int* scale_factors, GranuleInfo& granule);
// With intensity_stereo set the channel's values are intensity positions, and
// illegal_positions receives per entry the one that marks its band as not intensity-coded:
// the largest value its field holds (0 for a field of no bits). It may be null otherwise.
int III_get_scale_factors_2(EngineState& state, int* scale_factors, GranuleInfo& granule,
                            int intensity_stereo, int* illegal_positions);
// Huffman decoding and requantisation of one granule and channel. Returns 1 when the
// Huffman data overran the granule's bits, else 0.
int III_dequantize_sample(EngineState& state, Real spectrum[GRANULE_LINES],
                          const int* scale_factors, GranuleInfo& granule, int sample_rate_index,
                          int part2_length);

void III_mid_side(Real spectrum[2][GRANULE_LINES]);
// The right channel's positions and, for LSF, their illegal values as its scale-factor
// reader gave them; MPEG-1 needs no illegal values (null).
void III_intensity_stereo(Real spectrum[2][GRANULE_LINES], const int* scale_factors,
                          const int* illegal_positions, const GranuleInfo& granule,
                          const FrameInfo& frame, int ms_stereo);
void III_alias_reduce(Real lines[GRANULE_LINES], const GranuleInfo& granule);

void dct36(Real* in, const Real* prev_overlap, Real* next_overlap, const Real* window, Real* out);
void dct12(const Real* in, const Real* prev_overlap, Real* next_overlap, const Real* window,
           Real* out);
// The lines are scratch: the long transforms may change them.
void III_hybrid(EngineState& state, Real in[GRANULE_LINES],
                Real out[LINES_PER_SUBBAND][SUBBAND_COUNT], int channel,
                const GranuleInfo& granule);

// Reads the frame's side information as its version lays it out; 0 (after a message) when
// it is refused.
int III_read_side_info(EngineState& state, const FrameInfo& frame, SideInfo& side_info);
// Reads every channel's scale factors and Huffman data of granule g into spectrum (granule 1
// may reuse granule 0's scale factors). Returns 1 when a channel's Huffman data overran its
// granule, where the frame's output ends, else 0.
int III_read_granule(EngineState& state, const FrameInfo& frame, SideInfo& side_info, int g,
                     int scale_factors[2][SCALE_FACTOR_SLOTS], int* illegal_positions,
                     Real spectrum[2][GRANULE_LINES]);
// The bytes of a frame's side information, and the main data of its own after them.
int III_side_info_bytes(const FrameInfo& frame);
int III_own_main_data(const FrameInfo& frame);
// For a frame that is not decoded, with the reader behind its side information: carries the
// genuine main data before it into its half, as much as a back-step may reach, so that the
// frames after it find theirs.
void III_carry_main_data(EngineState& state, const FrameInfo& frame);
// Decodes one Layer III frame; appends its samples at *pcm_pos.
// Returns MP3_ERR when the side information or the back-step is refused.
int do_layer3(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos);
