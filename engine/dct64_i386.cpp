#include "dct64_i386.h"

#include "real_pair.h"
#include "tabinit.h"
#include "vector_paths.h"

namespace {

// dct64_stage for groups of four or more, two pairs at a time: entries i and i + 1 of a
// group meet the two below group - i, read and written lanes swapped.
template <int group>
inline __attribute__((always_inline)) void dct64_pair_stage(Real* out, const Real* in,
                                                            const Real* factors)
{
    for (int g = 0; g < 32; g += group) {
        const bool odd = g / group % 2 != 0;
        for (int i = 0; i < group / 2; i += 2) {
            const RealPair low = load_pair(in + g + i);
            const RealPair high = swapped(load_pair(in + g + group - 2 - i));
            store_pair(out + g + i, low + high);
            const RealPair difference = odd ? high - low : low - high;
            store_pair(out + g + group - 2 - i, swapped(difference * load_pair(factors + i)));
        }
    }
}

// Stages 6 and 7, from the butterflies' result.
inline __attribute__((always_inline)) void dct64_outputs(Real* primary_out, Real* secondary_out,
                                                         Real* a)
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

}  // namespace

void dct64(Real* primary_out, Real* secondary_out, const Real* subband_samples)
{
    Real stage_a[32];
    // Each path ends in its own copy of the outputs, which then read the butterflies'
    // results as that path left them.
    if (engine_vectors) {
        engine_vectors->dct64_butterflies(stage_a, subband_samples);
        dct64_outputs(primary_out, secondary_out, stage_a);
        return;
    }
    Real stage_b[32];
    dct64_pair_stage<32>(stage_a, subband_samples, pnts[0]);
    dct64_pair_stage<16>(stage_b, stage_a, pnts[1]);
    dct64_pair_stage<8>(stage_a, stage_b, pnts[2]);
    dct64_pair_stage<4>(stage_b, stage_a, pnts[3]);
    dct64_stage(stage_a, stage_b, 2, pnts[4]);
    dct64_outputs(primary_out, secondary_out, stage_a);
}
