#include "dct64_i386.h"

#include "tabinit.h"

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
// rounding of every output.
void dct64_1(Real* primary_out, Real* secondary_out, Real* a, Real* b, const Real* x)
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

}  // namespace

void dct64(Real* primary_out, Real* secondary_out, const Real* subband_samples)
{
    Real stage_a[32];
    Real stage_b[32];
    dct64_1(primary_out, secondary_out, stage_a, stage_b, subband_samples);
}
