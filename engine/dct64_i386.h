// The 32-point fast DCT of the polyphase synthesis.
#pragma once

#include "engine.h"

// Writes X[16 - m] to primary_out[m] (m = 0..16) and X[16 + m] to
// secondary_out[m] (m = 0..15): one column of each history half.
void dct64(Real* primary_out, Real* secondary_out, const Real* subband_samples);
// dct64 of the left and the right channel's samples at once, into their columns.
void dct64_stereo(Real* left_primary, Real* left_secondary, Real* right_primary,
                  Real* right_secondary, const Real* left, const Real* right);

// One of the butterfly stages 1 to 5, from in to out, over the 32 values in groups of
// `group`: in each group the sum of entries i and group - 1 - i stays at i and their
// difference times factors[i] goes to group - 1 - i, the difference taken the other way
// round in the odd groups. Each output is that one sum or product, which fixes its rounding.
template <typename Value>
inline void dct64_stage(Value* out, const Value* in, int group, const Real* factors)
{
    for (int g = 0; g < 32; g += group) {
        const bool odd = g / group % 2 != 0;
        for (int i = 0; i < group / 2; i++) {
            const int low = g + i;
            const int high = g + group - 1 - i;
            out[low] = in[low] + in[high];
            out[high] = (odd ? in[high] - in[low] : in[low] - in[high]) * factors[i];
        }
    }
}
