// Frame header parsing and the bit reader over the frame in the bit reservoir.
#pragma once

#include "engine.h"

// Bit rates in kbit/s, [lsf][layer - 1][bitrate_index]; 0 for free format and index 15.
extern const int32_t tabsel_123[2][3][16];
// Sampling rates in Hz by sample_rate_index: MPEG-1, MPEG-2, MPEG-2.5.
extern const int32_t freqs[9];

// Fills frame from a header word (first stream byte most significant).
// Returns 1 when usable, 0 when refused (after a message on standard error).
int decode_header(FrameInfo& frame, uint32_t header);

// Reads up to 16 bits, most significant first. A count of 0 reads nothing.
uint32_t getbits(EngineState& state, int count);
// Reads up to 9 bits; two bytes are looked at.
uint32_t getbits_fast(EngineState& state, int count);
uint32_t get1bit(EngineState& state);
