#include "dct64_i386.h"

#include "tabinit.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// One butterfly: the sum stays at the low index, the scaled difference goes to
// the mirrored high index.
inline void butterfly(Real* out, const Real* in, int low, int high, Real factor)
{
    out[low] = in[low] + in[high];
    out[high] = (in[low] - in[high]) * factor;
}

// The odd groups of a stage take the difference the other way round.
inline void butterfly_reversed(Real* out, const Real* in, int low, int high, Real factor)
{
    out[low] = in[low] + in[high];
    out[high] = (in[high] - in[low]) * factor;
}

// Written out in full: each sum keeps its place and grouping, which fixes the
// rounding of every output. Stages 1 to 5 leave their result in a.
void dct64_butterflies(Real* a, Real* b, const Real* x)
{
    const Real* f;

    // Stage 1: 1 group of 32.
    f = pnts[0];
    butterfly(a, x, 0, 31, f[0]);
    butterfly(a, x, 1, 30, f[1]);
    butterfly(a, x, 2, 29, f[2]);
    butterfly(a, x, 3, 28, f[3]);
    butterfly(a, x, 4, 27, f[4]);
    butterfly(a, x, 5, 26, f[5]);
    butterfly(a, x, 6, 25, f[6]);
    butterfly(a, x, 7, 24, f[7]);
    butterfly(a, x, 8, 23, f[8]);
    butterfly(a, x, 9, 22, f[9]);
    butterfly(a, x, 10, 21, f[10]);
    butterfly(a, x, 11, 20, f[11]);
    butterfly(a, x, 12, 19, f[12]);
    butterfly(a, x, 13, 18, f[13]);
    butterfly(a, x, 14, 17, f[14]);
    butterfly(a, x, 15, 16, f[15]);
    // Stage 2: 2 groups of 16.
    f = pnts[1];
    butterfly(b, a, 0, 15, f[0]);
    butterfly(b, a, 1, 14, f[1]);
    butterfly(b, a, 2, 13, f[2]);
    butterfly(b, a, 3, 12, f[3]);
    butterfly(b, a, 4, 11, f[4]);
    butterfly(b, a, 5, 10, f[5]);
    butterfly(b, a, 6, 9, f[6]);
    butterfly(b, a, 7, 8, f[7]);
    butterfly_reversed(b, a, 16, 31, f[0]);
    butterfly_reversed(b, a, 17, 30, f[1]);
    butterfly_reversed(b, a, 18, 29, f[2]);
    butterfly_reversed(b, a, 19, 28, f[3]);
    butterfly_reversed(b, a, 20, 27, f[4]);
    butterfly_reversed(b, a, 21, 26, f[5]);
    butterfly_reversed(b, a, 22, 25, f[6]);
    butterfly_reversed(b, a, 23, 24, f[7]);
    // Stage 3: 4 groups of 8.
    f = pnts[2];
    butterfly(a, b, 0, 7, f[0]);
    butterfly(a, b, 1, 6, f[1]);
    butterfly(a, b, 2, 5, f[2]);
    butterfly(a, b, 3, 4, f[3]);
    butterfly_reversed(a, b, 8, 15, f[0]);
    butterfly_reversed(a, b, 9, 14, f[1]);
    butterfly_reversed(a, b, 10, 13, f[2]);
    butterfly_reversed(a, b, 11, 12, f[3]);
    butterfly(a, b, 16, 23, f[0]);
    butterfly(a, b, 17, 22, f[1]);
    butterfly(a, b, 18, 21, f[2]);
    butterfly(a, b, 19, 20, f[3]);
    butterfly_reversed(a, b, 24, 31, f[0]);
    butterfly_reversed(a, b, 25, 30, f[1]);
    butterfly_reversed(a, b, 26, 29, f[2]);
    butterfly_reversed(a, b, 27, 28, f[3]);
    // Stage 4: 8 groups of 4.
    f = pnts[3];
    butterfly(b, a, 0, 3, f[0]);
    butterfly(b, a, 1, 2, f[1]);
    butterfly_reversed(b, a, 4, 7, f[0]);
    butterfly_reversed(b, a, 5, 6, f[1]);
    butterfly(b, a, 8, 11, f[0]);
    butterfly(b, a, 9, 10, f[1]);
    butterfly_reversed(b, a, 12, 15, f[0]);
    butterfly_reversed(b, a, 13, 14, f[1]);
    butterfly(b, a, 16, 19, f[0]);
    butterfly(b, a, 17, 18, f[1]);
    butterfly_reversed(b, a, 20, 23, f[0]);
    butterfly_reversed(b, a, 21, 22, f[1]);
    butterfly(b, a, 24, 27, f[0]);
    butterfly(b, a, 25, 26, f[1]);
    butterfly_reversed(b, a, 28, 31, f[0]);
    butterfly_reversed(b, a, 29, 30, f[1]);
    // Stage 5: 16 groups of 2.
    f = pnts[4];
    butterfly(a, b, 0, 1, f[0]);
    butterfly_reversed(a, b, 2, 3, f[0]);
    butterfly(a, b, 4, 5, f[0]);
    butterfly_reversed(a, b, 6, 7, f[0]);
    butterfly(a, b, 8, 9, f[0]);
    butterfly_reversed(a, b, 10, 11, f[0]);
    butterfly(a, b, 12, 13, f[0]);
    butterfly_reversed(a, b, 14, 15, f[0]);
    butterfly(a, b, 16, 17, f[0]);
    butterfly_reversed(a, b, 18, 19, f[0]);
    butterfly(a, b, 20, 21, f[0]);
    butterfly_reversed(a, b, 22, 23, f[0]);
    butterfly(a, b, 24, 25, f[0]);
    butterfly_reversed(a, b, 26, 27, f[0]);
    butterfly(a, b, 28, 29, f[0]);
    butterfly_reversed(a, b, 30, 31, f[0]);
}

// Stages 6 and 7, from the butterflies' result.
void dct64_outputs(Real* primary_out, Real* secondary_out, Real* a)
{
    // Stage 6: fold the pairs of each group of 8 together, in place.
    a[2] += a[3];
    a[6] += a[7];
    a[4] += a[6];
    a[6] += a[5];
    a[5] += a[7];

    a[10] += a[11];
    a[14] += a[15];
    a[12] += a[14];
    a[14] += a[13];
    a[13] += a[15];

    a[18] += a[19];
    a[22] += a[23];
    a[20] += a[22];
    a[22] += a[21];
    a[21] += a[23];

    a[26] += a[27];
    a[30] += a[31];
    a[28] += a[30];
    a[30] += a[29];
    a[29] += a[31];

    // Stage 7: the outputs. Row m of an output column is entry m.
    Real* const p = primary_out;
    Real* const s = secondary_out;
    p[16] = a[0];
    p[12] = a[4];
    p[8] = a[2];
    p[4] = a[6];
    p[0] = a[1];
    s[0] = a[1];
    s[4] = a[5];
    s[8] = a[3];
    s[12] = a[7];

    p[14] = a[8] + a[12];
    p[10] = a[12] + a[10];
    p[6] = a[10] + a[14];
    p[2] = a[14] + a[9];
    s[2] = a[9] + a[13];
    s[6] = a[13] + a[11];
    s[10] = a[11] + a[15];
    s[14] = a[15];

    p[15] = (a[24] + a[28]) + a[16];
    p[13] = (a[24] + a[28]) + a[20];
    p[11] = (a[28] + a[26]) + a[20];
    p[9] = (a[28] + a[26]) + a[18];
    p[7] = (a[26] + a[30]) + a[18];
    p[5] = (a[26] + a[30]) + a[22];
    p[3] = (a[30] + a[25]) + a[22];
    p[1] = (a[30] + a[25]) + a[17];
    s[1] = (a[25] + a[29]) + a[17];
    s[3] = (a[25] + a[29]) + a[21];
    s[5] = (a[29] + a[27]) + a[21];
    s[7] = (a[29] + a[27]) + a[19];
    s[9] = (a[27] + a[31]) + a[19];
    s[11] = (a[27] + a[31]) + a[23];
    s[13] = a[23] + a[31];
    s[15] = a[31];
}

void dct64_1(Real* primary_out, Real* secondary_out, Real* a, Real* b, const Real* x)
{
    dct64_butterflies(a, b, x);
    dct64_outputs(primary_out, secondary_out, a);
}

#if defined(__x86_64__)

// Stages 1 to 5 four butterflies at a time. Every output is the same one sum, or one
// difference times one factor, as in dct64_butterflies, with the operands in the same
// order where the order matters; only where the values sit in the vectors differs.
// A vector named ...r holds its four entries in reverse order.
#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256d reversed(__m256d v)
{
    return _mm256_permute4x64_pd(v, 0x1B);
}

AVX2 void dct64_butterflies_avx2(Real* a, const Real* x)
{
    const Real* const* f = pnts;

    // Stage 1: a[i] = x[i] + x[31 - i], a[31 - i] = (x[i] - x[31 - i]) * cos64[i].
    __m256d a1[4], a1r[4];
    for (int k = 0; k < 4; k++) {
        const __m256d low = _mm256_loadu_pd(x + 4 * k);
        const __m256d high = reversed(_mm256_loadu_pd(x + 28 - 4 * k));
        a1[k] = _mm256_add_pd(low, high);                                           // 4k..
        a1r[k] = _mm256_mul_pd(_mm256_sub_pd(low, high), _mm256_loadu_pd(f[0] + 4 * k));  // ..31 - 4k
    }

    // Stage 2: groups 0..15 and 16..31 (the second one reversed).
    __m256d b2[4], b2r[4];
    for (int k = 0; k < 2; k++) {
        const __m256d factor = _mm256_loadu_pd(f[1] + 4 * k);
        const __m256d low = a1[k];
        const __m256d high = reversed(a1[3 - k]);
        b2[k] = _mm256_add_pd(low, high);                               // 4k..
        b2r[k] = _mm256_mul_pd(_mm256_sub_pd(low, high), factor);       // ..15 - 4k
        const __m256d odd_low = reversed(a1r[3 - k]);                   // a[16 + 4k..]
        const __m256d odd_high = a1r[k];                                // a[..31 - 4k]
        b2[2 + k] = _mm256_add_pd(odd_low, odd_high);                   // 16 + 4k..
        b2r[2 + k] = _mm256_mul_pd(_mm256_sub_pd(odd_high, odd_low), factor);  // ..31 - 4k
    }

    // Stage 3: groups of 8 at 0, 8 (reversed), 16, 24 (reversed).
    const __m256d factor3 = _mm256_loadu_pd(f[2]);
    __m256d a3[4], a3r[4];
    a3[0] = _mm256_add_pd(b2[0], reversed(b2[1]));
    a3r[0] = _mm256_mul_pd(_mm256_sub_pd(b2[0], reversed(b2[1])), factor3);
    a3[1] = _mm256_add_pd(reversed(b2r[1]), b2r[0]);
    a3r[1] = _mm256_mul_pd(_mm256_sub_pd(b2r[0], reversed(b2r[1])), factor3);
    a3[2] = _mm256_add_pd(b2[2], reversed(b2[3]));
    a3r[2] = _mm256_mul_pd(_mm256_sub_pd(b2[2], reversed(b2[3])), factor3);
    a3[3] = _mm256_add_pd(reversed(b2r[3]), b2r[2]);
    a3r[3] = _mm256_mul_pd(_mm256_sub_pd(b2r[2], reversed(b2r[3])), factor3);

    // Stage 4: an even group of 4 (a3[q]) and the odd one after it (a3r[q]) together:
    // low = {v0, v1, w3, w2}, high = {v3, v2, w0, w1} give the sums {8q, 8q+1, 8q+4,
    // 8q+5} and the differences {8q+3, 8q+2, 8q+7, 8q+6}.
    // Stage 5: pairs of those; sums to the even entries, differences to the odd ones.
    const __m256d factor4 = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(f[3]));
    const __m256d factor5 = _mm256_broadcast_sd(f[4]);
    for (int q = 0; q < 4; q++) {
        const __m256d low = _mm256_permute2f128_pd(a3[q], a3r[q], 0x20);
        const __m256d high = _mm256_permute_pd(_mm256_permute2f128_pd(a3[q], a3r[q], 0x31), 0b0101);
        const __m256d sums = _mm256_add_pd(low, high);
        const __m256d differences = _mm256_mul_pd(_mm256_sub_pd(low, high), factor4);
        const __m256d first = _mm256_unpacklo_pd(sums, differences);
        const __m256d second = _mm256_unpackhi_pd(sums, differences);
        const __m256d even = _mm256_add_pd(first, second);                          // 8q + 0, 2, 4, 6
        const __m256d odd = _mm256_mul_pd(_mm256_sub_pd(first, second), factor5);  // 8q + 1, 3, 5, 7
        const __m256d pairs_low = _mm256_unpacklo_pd(even, odd);   // 0, 1, 4, 5
        const __m256d pairs_high = _mm256_unpackhi_pd(even, odd);  // 2, 3, 6, 7
        _mm256_storeu_pd(a + 8 * q, _mm256_permute2f128_pd(pairs_low, pairs_high, 0x20));
        _mm256_storeu_pd(a + 8 * q + 4, _mm256_permute2f128_pd(pairs_low, pairs_high, 0x31));
    }
}

#endif

}  // namespace

void dct64(Real* primary_out, Real* secondary_out, const Real* subband_samples)
{
    Real stage_a[32];
    Real stage_b[32];
#if defined(__x86_64__)
    if (engine_avx2) {
        dct64_butterflies_avx2(stage_a, subband_samples);
        dct64_outputs(primary_out, secondary_out, stage_a);
        return;
    }
#endif
    dct64_1(primary_out, secondary_out, stage_a, stage_b, subband_samples);
}
