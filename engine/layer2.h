// Layer I/II quantiser tables and the Layer II decoder.
#pragma once

#include "engine.h"
#include "layer2_alloc.h"

// Dequantisation factors: row k, scale-factor index i.
extern Real muls[27][64];
// Degrouping tables: triples of muls rows for 3-, 5- and 9-level code words.
extern int grp_3tab[32 * 3];
extern int grp_5tab[128 * 3];
extern int grp_9tab[1024 * 3];

void init_layer2();

// Picks the frame's allocation table and subband limit and sets its joint-stereo
// bound, truncated to the limit (with a message) where the two disagree.
void II_select_table(const EngineState& state, FrameInfo& frame);

// Whether a Layer I or II frame holds what its allocation asks for: its header, CRC word and
// audio_bits more (allocation, scale factors and samples). Says so when it does not: read on,
// its samples would come from the next frame.
bool frame_holds_allocation(const EngineState& state, const FrameInfo& frame, int32_t audio_bits);

// Reads allocation, scfsi and scale factors; returns the bits one granule's samples take.
int32_t II_step_one(EngineState& state, int* allocation, int* scalefactor, FrameInfo& frame);
void II_step_two(EngineState& state, const int* allocation, Real dequantized[2][3][SUBBAND_COUNT],
                 const int* scalefactor, const FrameInfo& frame, int scale_part);
// Selects the frame's table and reads its allocation, scfsi and scale factors; false (after a
// message) when the frame does not hold what they ask for.
bool II_read_allocation(EngineState& state, FrameInfo& frame, int* allocation, int* scalefactor);
// Decodes one Layer II frame; appends 1152 samples per channel at *pcm_pos.
int do_layer2(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos);
