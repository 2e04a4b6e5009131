// The 32-point fast DCT of the polyphase synthesis.
#pragma once

#include "engine.h"

// Writes X[16 - m] to primary_out[m] (m = 0..16) and X[16 + m] to
// secondary_out[m] (m = 0..15): one column of each history half.
void dct64(Real* primary_out, Real* secondary_out, const Real* subband_samples);
