// The Layer I decoder.
#pragma once

#include "engine.h"

// Reads the allocation and scale factors; returns the bits one slot's samples take.
int32_t I_step_one(EngineState& state, int* allocation, int* scalefactor, const FrameInfo& frame);
void I_step_two(EngineState& state, Real dequantized[2][SUBBAND_COUNT], const int* allocation,
                const int* scalefactor, const FrameInfo& frame);
// Decodes one Layer I frame; appends 384 samples per channel at *pcm_pos.
int do_layer1(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos);
