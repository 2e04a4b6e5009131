#include "decode_i386.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dct64_i386.h"
#include "tabinit.h"

int16_t saturate_sample(Real sum, int& clip_count)
{
    if (sum > 32767.0) {
        ++clip_count;
        return 32767;
    }
    if (sum < -32768.0) {
        ++clip_count;
        return -32768;
    }
    if (sum != sum) {
        ++clip_count;
        return 0;
    }
    return static_cast<int16_t>(sum);
}

namespace {

// The window of one slot over the history half B whose newest column is c. Each output
// sample is one sum over the 16 columns, formed in column order; the loops run over the
// samples innermost, so that a vector unit takes several independent sums at once and each
// lane still adds its terms in that order.
void window_sums(const Real* B, int c, Real* sums)
{
    // Samples 0..15 take row j with window row j from column 16 - c on: add, subtract,
    // add, ... Samples 31..17 take rows 1..15 with their window rows read backwards: the
    // first fifteen columns meet window columns 15 + c down, the last meets column 16 + c.
    // Both read the same history, one column at a time. Row 0 comes along in the
    // backward sums for the width of the vectors and is not used.
    Real s[16];
    Real r[16];
    for (int j = 0; j < 16; j++) {
        s[j] = decwin_columns[16 - c][j] * B[j];
        r[j] = -decwin_columns[15 + c][j] * B[j];
    }
#pragma GCC unroll 15
    for (int k = 1; k < 16; k++) {
        const Real* b = B + HISTORY_COLUMN * k;
        const Real* forward = decwin_columns[16 - c + k];
        const Real* backward = decwin_columns[k < 15 ? 15 + c - k : 16 + c];
        for (int j = 0; j < 16; j++) {
            s[j] = k % 2 ? s[j] - forward[j] * b[j] : s[j] + forward[j] * b[j];
            r[j] -= backward[j] * b[j];
        }
    }

    // Sample 16: every other column would meet a history value that is always zero.
    Real middle = decwin_columns[16 - c][16] * B[16];
    for (int k = 2; k < 16; k += 2)
        middle += decwin_columns[16 - c + k][16] * B[HISTORY_COLUMN * k + 16];

    for (int j = 0; j < 16; j++)
        sums[j] = s[j];
    sums[16] = middle;
    for (int j = 1; j < 16; j++)
        sums[32 - j] = r[j];
}

// The portable conversion, one sum at a time.
int convert_plain(const Real* sums, unsigned char* out, int channel)
{
    int clip_count = 0;
    for (int j = 0; j < 32; j++) {
        const int16_t sample = saturate_sample(sums[j], clip_count);
        const int slot = channel < 0 ? j : 2 * j + channel;
        std::memcpy(out + slot * sizeof(int16_t), &sample, sizeof sample);
    }
    return clip_count;
}

#if defined(__x86_64__)

#define AVX2 __attribute__((target("avx2")))

// saturate_sample four sums at a time, written as convert_slot writes them. A slot whose
// sums all lie in range, the usual case, is truncated as it is. Otherwise the limits hold
// NaN back (max gives the limit for it), the order mask then turns it into 0; out-of-range
// and NaN lanes count as saturated.
AVX2 inline __attribute__((always_inline)) int saturate_avx2(const Real* sums, __m128i words[8])
{
    const __m256d low = _mm256_set1_pd(-32768.0);
    const __m256d high = _mm256_set1_pd(32767.0);
    __m256d v[8], in_range[8];
    __m256d all_in_range = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (int k = 0; k < 8; k++) {
        v[k] = _mm256_loadu_pd(sums + 4 * k);
        in_range[k] = _mm256_and_pd(_mm256_cmp_pd(v[k], low, _CMP_GE_OQ),
                                    _mm256_cmp_pd(v[k], high, _CMP_LE_OQ));
        all_in_range = _mm256_and_pd(all_in_range, in_range[k]);
    }
    if (_mm256_movemask_pd(all_in_range) == 0xF) [[likely]] {
        for (int k = 0; k < 8; k++)
            words[k] = _mm256_cvttpd_epi32(v[k]);
        return 0;
    }
    int clip_count = 0;
    for (int k = 0; k < 8; k++) {
        clip_count += __builtin_popcount(~_mm256_movemask_pd(in_range[k]) & 0xF);
        const __m256d limited = _mm256_and_pd(_mm256_min_pd(_mm256_max_pd(v[k], low), high),
                                              _mm256_cmp_pd(v[k], v[k], _CMP_ORD_Q));
        words[k] = _mm256_cvttpd_epi32(limited);
    }
    return clip_count;
}

AVX2 int convert_avx2(const Real* sums, unsigned char* out, int channel)
{
    __m128i words[8];
    const int clip_count = saturate_avx2(sums, words);
    if (channel < 0) {
        for (int k = 0; k < 8; k += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * k),
                             _mm_packs_epi32(words[k], words[k + 1]));
        return clip_count;
    }
    const __m128i keep = channel == 0 ? _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000)) : _mm_set1_epi32(0xFFFF);
    for (int k = 0; k < 8; k++) {
        __m128i word = _mm_and_si128(words[k], _mm_set1_epi32(0xFFFF));
        if (channel != 0)
            word = _mm_slli_epi32(word, 16);
        auto* at = reinterpret_cast<__m128i*>(out + 16 * k);
        _mm_storeu_si128(at, _mm_or_si128(word, _mm_and_si128(_mm_loadu_si128(at), keep)));
    }
    return clip_count;
}

// Both channels of a slot, interleaved; every 128 bytes written, none read.
AVX2 int convert_stereo_avx2(const Real* left, const Real* right, unsigned char* out)
{
    __m128i left_words[8], right_words[8];
    const int clip_count = saturate_avx2(left, left_words) + saturate_avx2(right, right_words);
    for (int k = 0; k < 8; k += 2) {
        const __m128i l = _mm_packs_epi32(left_words[k], left_words[k + 1]);
        const __m128i r = _mm_packs_epi32(right_words[k], right_words[k + 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), _mm_unpacklo_epi16(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k + 16), _mm_unpackhi_epi16(l, r));
    }
    return clip_count;
}

// One column of window_sums_avx2: adds or subtracts the forward terms, subtracts the
// backward ones.
template <bool subtract, int channels, int vectors>
AVX2 inline __attribute__((always_inline)) void window_column(const Real* const* B, int offset,
                                                              const Real* forward,
                                                              const Real* backward,
                                                              __m256d s[][vectors],
                                                              __m256d r[][vectors])
{
    for (int k = 0; k < vectors; k++) {
        const __m256d f = _mm256_load_pd(forward + 4 * k);
        const __m256d w = _mm256_load_pd(backward + 4 * k);
        for (int ch = 0; ch < channels; ch++) {
            const __m256d b = _mm256_loadu_pd(B[ch] + offset + 4 * k);
            const __m256d term = _mm256_mul_pd(f, b);
            s[ch][k] = subtract ? _mm256_sub_pd(s[ch][k], term) : _mm256_add_pd(s[ch][k], term);
            r[ch][k] = _mm256_sub_pd(r[ch][k], _mm256_mul_pd(w, b));
        }
    }
}

// window_sums four sums to a vector, for one channel or for the two of a slot, whose
// histories have the same newest column: the same products and sums in the same order,
// each window vector loaded once for both channels. Two channels take eight rows at a
// time, so that their sums stay in registers; the columns go in odd and even pairs. The
// backward sums come out for rows 0..15 in rising order; samples 16..31 are sample 16
// followed by rows 15..1.
template <int channels>
AVX2 void window_sums_avx2(const Real* const* B, int c, Real* const* sums)
{
    constexpr int rows = 16 / channels;
    constexpr int vectors = rows / 4;
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d r[channels][4];
    for (int row = 0; row < 16; row += rows) {
        __m256d s[channels][vectors], h[channels][vectors];
        for (int k = 0; k < vectors; k++) {
            const __m256d forward = _mm256_load_pd(decwin_columns[16 - c] + row + 4 * k);
            const __m256d backward =
                _mm256_xor_pd(_mm256_load_pd(decwin_columns[15 + c] + row + 4 * k), sign);
            for (int ch = 0; ch < channels; ch++) {
                const __m256d b = _mm256_loadu_pd(B[ch] + row + 4 * k);
                s[ch][k] = _mm256_mul_pd(forward, b);
                h[ch][k] = _mm256_mul_pd(backward, b);
            }
        }
        for (int column = 1; column < 15; column += 2) {
            window_column<true, channels, vectors>(B, HISTORY_COLUMN * column + row,
                                                   decwin_columns[16 - c + column] + row,
                                                   decwin_columns[15 + c - column] + row, s, h);
            window_column<false, channels, vectors>(B, HISTORY_COLUMN * (column + 1) + row,
                                                    decwin_columns[17 - c + column] + row,
                                                    decwin_columns[14 + c - column] + row, s, h);
        }
        window_column<true, channels, vectors>(B, HISTORY_COLUMN * 15 + row,
                                               decwin_columns[31 - c] + row,
                                               decwin_columns[16 + c] + row, s, h);
        for (int ch = 0; ch < channels; ch++) {
            for (int k = 0; k < vectors; k++) {
                _mm256_storeu_pd(sums[ch] + row + 4 * k, s[ch][k]);
                r[ch][row / 4 + k] = h[ch][k];
            }
        }
    }
    // Samples 16 + 4k.. are {the lowest row of the vector before (sample 16 for k = 0),
    // then the top three rows of r[3 - k] downwards}.
    for (int ch = 0; ch < channels; ch++) {
        const Real* b = B[ch];
        Real middle = decwin_columns[16 - c][16] * b[16];
        for (int column = 2; column < 16; column += 2)
            middle += decwin_columns[16 - c + column][16] * b[HISTORY_COLUMN * column + 16];
        for (int k = 0; k < 4; k++) {
            const __m256d before = k == 0 ? _mm256_set1_pd(middle) : r[ch][4 - k];
            _mm256_storeu_pd(sums[ch] + 16 + 4 * k,
                             _mm256_blend_pd(_mm256_permute4x64_pd(r[ch][3 - k], 0x6C), before, 0b0001));
        }
    }
}

#endif

// The history half the window reads for this slot and its newest column, after the
// slot's DCT has been written into it. The ring runs backwards and only channel 0 moves
// it, so both channels of a slot write the same column.
struct WindowPlace {
    const Real* history;
    int c;
};

WindowPlace synth_dct(EngineState& state, const Real* subband_samples, int channel)
{
    int p = state.synth_offset;
    if (channel == 0)
        p = (p - 1) & 15;
    state.synth_offset = p;

    Real* const h0 = state.synth_history[channel == 0 ? 0 : 1][0];
    Real* const h1 = state.synth_history[channel == 0 ? 0 : 1][1];
    if (p & 1) {
        dct64(h1 + HISTORY_COLUMN * ((p + 1) & 15), h0 + HISTORY_COLUMN * p, subband_samples);
        return {h0, p};
    }
    dct64(h0 + HISTORY_COLUMN * p, h1 + HISTORY_COLUMN * (p + 1), subband_samples);
    return {h1, p + 1};
}

void window(const WindowPlace& place, Real* sums)
{
#if defined(__x86_64__)
    if (engine_avx2) {
        window_sums_avx2<1>(&place.history, place.c, &sums);
        return;
    }
#endif
    window_sums(place.history, place.c, sums);
}

void window_stereo(const WindowPlace& left, const WindowPlace& right, Real sums[2][32])
{
#if defined(__x86_64__)
    if (engine_avx2) {
        const Real* const histories[2] = {left.history, right.history};
        Real* const outs[2] = {sums[0], sums[1]};
        window_sums_avx2<2>(histories, left.c, outs);
        return;
    }
#endif
    window_sums(left.history, left.c, sums[0]);
    window_sums(right.history, right.c, sums[1]);
}

}  // namespace

int convert_stereo_slot(const Real* left, const Real* right, unsigned char* out)
{
#if defined(__x86_64__)
    if (engine_avx2)
        return convert_stereo_avx2(left, right, out);
#endif
    return convert_plain(left, out, 0) + convert_plain(right, out, 1);
}

int convert_slot(const Real* sums, unsigned char* out, int channel)
{
#if defined(__x86_64__)
    if (engine_avx2)
        return convert_avx2(sums, out, channel);
#endif
    return convert_plain(sums, out, channel);
}

void synth_window_sums(EngineState& state, const Real* subband_samples, int channel,
                       Real* sums)
{
    window(synth_dct(state, subband_samples, channel), sums);
}

int synth_1to1(EngineState& state, const Real* subband_samples, int channel,
               unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, channel, sums);
    const int clip_count = convert_slot(sums, pcm_buffer + *pcm_pos, channel == 0 ? 0 : 1);
    *pcm_pos += 128;
    return clip_count;
}

// The same samples as channel 0 of synth_1to1, written packed instead of interleaved.
int synth_1to1_mono(EngineState& state, const Real* subband_samples,
                    unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, 0, sums);
    const int clip_count = convert_slot(sums, pcm_buffer + *pcm_pos, -1);
    *pcm_pos += 64;
    return clip_count;
}

int synth_time_slot(EngineState& state, int channels, const Real* left, const Real* right,
                    unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    if (channels == 1) {
        return synth_1to1_mono(state, left, pcm_buffer, pcm_pos);
    }
    // As synth_1to1 for channel 0 and then 1: the channels share nothing but the ring
    // position, which the left one moves, so both transforms may come before both windows.
    const WindowPlace left_place = synth_dct(state, left, 0);
    const WindowPlace right_place = synth_dct(state, right, 1);
    Real sums[2][32];
    window_stereo(left_place, right_place, sums);
    const int clipped = convert_stereo_slot(sums[0], sums[1], pcm_buffer + *pcm_pos);
    *pcm_pos += 128;
    return clipped;
}
