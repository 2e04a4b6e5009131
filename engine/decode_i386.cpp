#include "decode_i386.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
// lane still adds its terms in that order. Built for AVX2 as well, picked at load time.
[[gnu::target_clones("avx2", "default")]]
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

}  // namespace

#if defined(__SSE2__)

namespace {

// saturate_sample two sums at a time: the limits hold NaN back (max gives the limit for
// it), the order mask then turns it into 0; out-of-range and NaN lanes count as clipped.
inline __m128i convert_pair(__m128d sums, __m128i& clipped)
{
    const __m128d low = _mm_set1_pd(-32768.0);
    const __m128d high = _mm_set1_pd(32767.0);
    const __m128d in_range = _mm_and_pd(_mm_cmpge_pd(sums, low), _mm_cmple_pd(sums, high));
    clipped = _mm_add_epi64(clipped, _mm_andnot_si128(_mm_castpd_si128(in_range), _mm_set1_epi64x(1)));
    const __m128d limited = _mm_and_pd(_mm_min_pd(_mm_max_pd(sums, low), high), _mm_cmpord_pd(sums, sums));
    return _mm_cvttpd_epi32(limited);
}

// Four samples as 32-bit integers, in range.
inline __m128i convert_four(const Real* sums, __m128i& clipped)
{
    return _mm_unpacklo_epi64(convert_pair(_mm_loadu_pd(sums), clipped),
                              convert_pair(_mm_loadu_pd(sums + 2), clipped));
}

inline int clip_total(__m128i clipped)
{
    return static_cast<int>(_mm_cvtsi128_si64(clipped) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(clipped, clipped)));
}

}  // namespace

int convert_interleaved(const Real* sums, unsigned char* out, int channel)
{
    __m128i clipped = _mm_setzero_si128();
    const __m128i keep = channel == 0 ? _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000)) : _mm_set1_epi32(0xFFFF);
    for (int j = 0; j < 32; j += 4) {
        __m128i samples = _mm_and_si128(convert_four(sums + j, clipped), _mm_set1_epi32(0xFFFF));
        if (channel != 0)
            samples = _mm_slli_epi32(samples, 16);
        auto* at = reinterpret_cast<__m128i*>(out + 4 * j);
        _mm_storeu_si128(at, _mm_or_si128(samples, _mm_and_si128(_mm_loadu_si128(at), keep)));
    }
    return clip_total(clipped);
}

int convert_packed(const Real* sums, unsigned char* out)
{
    __m128i clipped = _mm_setzero_si128();
    for (int j = 0; j < 32; j += 8) {
        const __m128i samples = _mm_packs_epi32(convert_four(sums + j, clipped), convert_four(sums + j + 4, clipped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), samples);
    }
    return clip_total(clipped);
}

#else

static int convert_slot(const Real* sums, unsigned char* out, int step)
{
    int clip_count = 0;
    for (int j = 0; j < 32; j++) {
        const int16_t sample = saturate_sample(sums[j], clip_count);
        std::memcpy(out + j * step * sizeof(int16_t), &sample, sizeof sample);
    }
    return clip_count;
}

int convert_interleaved(const Real* sums, unsigned char* out, int channel)
{
    return convert_slot(sums, out + (channel == 0 ? 0 : 2), 2);
}

int convert_packed(const Real* sums, unsigned char* out)
{
    return convert_slot(sums, out, 1);
}

#endif

void synth_window_sums(EngineState& state, const Real* subband_samples, int channel,
                       Real* sums)
{
    // The ring runs backwards and only channel 0 moves it, so both channels of a
    // slot write the same column.
    int p = state.synth_offset;
    if (channel == 0)
        p = (p - 1) & 15;

    Real* const h0 = state.synth_history[channel == 0 ? 0 : 1][0];
    Real* const h1 = state.synth_history[channel == 0 ? 0 : 1][1];
    const Real* history;
    int c;
    if (p & 1) {
        dct64(h1 + HISTORY_COLUMN * ((p + 1) & 15), h0 + HISTORY_COLUMN * p, subband_samples);
        history = h0;
        c = p;
    } else {
        dct64(h0 + HISTORY_COLUMN * p, h1 + HISTORY_COLUMN * (p + 1), subband_samples);
        history = h1;
        c = p + 1;
    }
    state.synth_offset = p;
    window_sums(history, c, sums);
}

int synth_1to1(EngineState& state, const Real* subband_samples, int channel,
               unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, channel, sums);
    const int clip_count = convert_interleaved(sums, pcm_buffer + *pcm_pos, channel);
    *pcm_pos += 128;
    return clip_count;
}

// The same samples as channel 0 of synth_1to1, written packed instead of interleaved.
int synth_1to1_mono(EngineState& state, const Real* subband_samples,
                    unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, 0, sums);
    const int clip_count = convert_packed(sums, pcm_buffer + *pcm_pos);
    *pcm_pos += 64;
    return clip_count;
}
