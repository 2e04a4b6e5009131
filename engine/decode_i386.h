// Polyphase synthesis of one time slot to 16-bit PCM.
#pragma once

#include <cstdint>

#include "engine.h"

// Saturates one window sum to the 16-bit range and truncates it toward zero,
// counting the saturated ones in clip_count. A NaN, which no valid stream
// produces, becomes 0 and counts as saturated.
int16_t saturate_sample(Real sum, int& clip_count);
// The 32 window sums of one time slot, before conversion: the DCT writes the
// slot's column of the history ring, the window combines the last 16 columns.
// Steps the ring exactly as synth_1to1 does.
void synth_window_sums(EngineState& state, const Real* subband_samples, int channel,
                       Real* sums);
// Channel 0 steps the history ring; channel 1 uses the position channel 0 left.
// Writes 32 samples 4 bytes apart from pcm_buffer + *pcm_pos (+2 for channel 1)
// and advances *pcm_pos by 128. Returns the number of saturated samples.
int synth_1to1(EngineState& state, const Real* subband_samples, int channel,
               unsigned char* pcm_buffer, int32_t* pcm_pos);
// Writes 32 packed samples at pcm_buffer + *pcm_pos and advances it by 64.
int synth_1to1_mono(EngineState& state, const Real* subband_samples,
                    unsigned char* pcm_buffer, int32_t* pcm_pos);
