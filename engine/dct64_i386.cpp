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

// One output column of one channel.
struct Column {
    Real* rows;
    void set(int m, Real value) { rows[m] = value; }
};

// The same column of both channels, from pairs whose lanes are the left and the right value.
struct ColumnPair {
    Real* left_rows;
    Real* right_rows;
    void set(int m, RealPair value)
    {
        left_rows[m] = value[0];
        right_rows[m] = value[1];
    }
};

// Stages 6 and 7, from the butterflies' result: of one channel (Real values into Columns) or
// of both (RealPairs into ColumnPairs).
template <typename Value, typename Out>
inline __attribute__((always_inline)) void dct64_outputs(Out p, Out s, Value* a)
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
    p.set(16, a[0]);
    p.set(12, a[4]);
    p.set(8, a[2]);
    p.set(4, a[6]);
    p.set(0, a[1]);
    s.set(0, a[1]);
    s.set(4, a[5]);
    s.set(8, a[3]);
    s.set(12, a[7]);

    p.set(14, a[8] + a[12]);
    p.set(10, a[12] + a[10]);
    p.set(6, a[10] + a[14]);
    p.set(2, a[14] + a[9]);
    s.set(2, a[9] + a[13]);
    s.set(6, a[13] + a[11]);
    s.set(10, a[11] + a[15]);
    s.set(14, a[15]);

    p.set(15, (a[24] + a[28]) + a[16]);
    p.set(13, (a[24] + a[28]) + a[20]);
    p.set(11, (a[28] + a[26]) + a[20]);
    p.set(9, (a[28] + a[26]) + a[18]);
    p.set(7, (a[26] + a[30]) + a[18]);
    p.set(5, (a[26] + a[30]) + a[22]);
    p.set(3, (a[30] + a[25]) + a[22]);
    p.set(1, (a[30] + a[25]) + a[17]);
    s.set(1, (a[25] + a[29]) + a[17]);
    s.set(3, (a[25] + a[29]) + a[21]);
    s.set(5, (a[29] + a[27]) + a[21]);
    s.set(7, (a[29] + a[27]) + a[19]);
    s.set(9, (a[27] + a[31]) + a[19]);
    s.set(11, (a[27] + a[31]) + a[23]);
    s.set(13, a[23] + a[31]);
    s.set(15, a[31]);
}

}  // namespace

void dct64(Real* primary_out, Real* secondary_out, const Real* subband_samples)
{
    Real stage_a[32];
    // Each path ends in its own copy of the outputs, which then read the butterflies'
    // results as that path left them.
    if (engine_vectors) {
        engine_vectors->dct64_butterflies(stage_a, subband_samples);
        dct64_outputs(Column{primary_out}, Column{secondary_out}, stage_a);
        return;
    }
    Real stage_b[32];
    dct64_pair_stage<32>(stage_a, subband_samples, pnts[0]);
    dct64_pair_stage<16>(stage_b, stage_a, pnts[1]);
    dct64_pair_stage<8>(stage_a, stage_b, pnts[2]);
    dct64_pair_stage<4>(stage_b, stage_a, pnts[3]);
    dct64_stage(stage_a, stage_b, 2, pnts[4]);
    dct64_outputs(Column{primary_out}, Column{secondary_out}, stage_a);
}

// dct64_stage on channel pairs, its group known to the compiler, which unrolls it.
template <int group>
inline __attribute__((always_inline)) void
dct64_channel_pair_stage(RealPair* out, const RealPair* in, const Real* factors)
{
    for (int g = 0; g < 32; g += group) {
        const bool odd = g / group % 2 != 0;
        for (int i = 0; i < group / 2; i++) {
            const RealPair low = in[g + i];
            const RealPair high = in[g + group - 1 - i];
            out[g + i] = low + high;
            out[g + group - 1 - i] = (odd ? high - low : low - high) * factors[i];
        }
    }
}

void dct64_stereo(Real* left_primary, Real* left_secondary, Real* right_primary,
                  Real* right_secondary, const Real* left, const Real* right)
{
    // Each pair holds a value of the left channel and the same value of the right one, so
    // that every stage is dct64_stage's arithmetic without a shuffle, lane by lane.
    RealPair a[32];
    RealPair b[32];
    for (int i = 0; i < 32; i++)
        a[i] = RealPair{left[i], right[i]};
    dct64_channel_pair_stage<32>(b, a, pnts[0]);
    dct64_channel_pair_stage<16>(a, b, pnts[1]);
    dct64_channel_pair_stage<8>(b, a, pnts[2]);
    dct64_channel_pair_stage<4>(a, b, pnts[3]);
    dct64_channel_pair_stage<2>(b, a, pnts[4]);
    dct64_outputs(ColumnPair{left_primary, right_primary},
                  ColumnPair{left_secondary, right_secondary}, b);
}
