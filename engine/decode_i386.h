// Polyphase synthesis of one time slot to 16-bit or float PCM.
#pragma once

#include <cstdint>

#include "engine.h"

// A history half holds 16 columns of 17 rows, each column contiguous: row m of column
// k is entry 20 k + m. The window then reads one row range of a column per step; the three
// rows of padding start every column on 32 bytes, so that no load of four rows splits a
// cache line (the window of a stereo slot took 13 % longer with columns 17 rows apart).
constexpr int HISTORY_COLUMN = 20;
static_assert(sizeof EngineState::synth_history[0][0] == 16 * HISTORY_COLUMN * sizeof(Real));

// Saturates one window sum to the 16-bit range and truncates it toward zero,
// counting the saturated ones in clip_count. A NaN, which no valid stream
// produces, becomes 0 and counts as saturated.
int16_t saturate_sample(Real sum, int& clip_count);
// The 32 window sums of one time slot, before conversion: the DCT writes the
// slot's column of the history ring, the window combines the last 16 columns.
// Steps the ring exactly as synth_1to1 does.
void synth_window_sums(EngineState& state, const Real* subband_samples, int channel, Real* sums);
// saturate_sample for the 32 sums of a slot: into the even (channel 0) or odd (channel 1)
// 16-bit slots of the 128 bytes at out, leaving the other channel's, or packed into the
// 64 bytes at out (channel -1). Returns the saturated count.
int convert_slot(const Real* sums, unsigned char* out, int channel);
// Both channels of a slot: left into the even, right into the odd 16-bit slots of the
// 128 bytes at out, as two convert_slot calls write them.
int convert_stereo_slot(const Real* left, const Real* right, unsigned char* out);
// A double's sign, exponent and top 23 fraction bits: as many as a float's significand holds.
constexpr uint64_t FLOAT_PRECISION_BITS = ~uint64_t{0} << 29;
// One window sum as a float sample at full scale 1.0 (see SAMPLES_FLOAT32): the sum over
// 32768 rounded toward zero to a float's precision. A NaN, which no valid stream produces,
// becomes 0, as it does in 16 bits.
float float_sample(Real sum);
// The 16-bit sample of a float one: 32768 times it, saturated and truncated toward zero,
// which gives exactly the 16-bit sample of the sum it came from.
int16_t float_to_sample16(float sample);
// float_sample for the 32 sums of a slot, packed into the 128 bytes at out.
void convert_float_slot(const Real* sums, unsigned char* out);
// Both channels of a slot: left and right float samples interleaved in the 256 bytes at out.
void convert_float_stereo_slot(const Real* left, const Real* right, unsigned char* out);
// Channel 0 steps the history ring; channel 1 uses the position channel 0 left.
// Writes 32 samples 4 bytes apart from pcm_buffer + *pcm_pos (+2 for channel 1)
// and advances *pcm_pos by 128. Returns the number of saturated samples.
int synth_1to1(EngineState& state, const Real* subband_samples, int channel,
               unsigned char* pcm_buffer, int32_t* pcm_pos);
// Writes 32 packed samples at pcm_buffer + *pcm_pos and advances it by 64.
int synth_1to1_mono(EngineState& state, const Real* subband_samples, unsigned char* pcm_buffer,
                    int32_t* pcm_pos);
// One time slot of a frame in the engine's sample format: packed for one channel; for two,
// left and right interleaved, the position moved on once (by 64 or 128 bytes in 16 bits, 128
// or 256 in floats). Returns the number of saturated samples, which floats never are.
int synth_time_slot(EngineState& state, int channels, const Real* left, const Real* right,
                    unsigned char* pcm_buffer, int32_t* pcm_pos);
