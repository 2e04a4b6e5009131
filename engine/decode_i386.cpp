#include "decode_i386.h"

#include <bit>
#include <cstring>
#include <memory>

#include "dct64_i386.h"
#include "real_pair.h"
#include "tabinit.h"
#include "vector_paths.h"

int16_t saturate_sample(Real sum, int& clip_count)
{
    if (sum > 32767.0) {
        ++clip_count;
        return 32767;
    }
    if (sum < -32768.0) {
        ++clip_count;
        return -32768;
    }
    if (sum != sum) {
        ++clip_count;
        return 0;
    }
    return static_cast<int16_t>(sum);
}

// Rounded to nearest, a sum just short of a whole number could reach it and truncate to the
// next 16-bit sample; rounded toward zero it stays short, every whole 16-bit number being a
// float. The scale, a power of two, is exact, and the double cut to a float's significand
// converts exactly, but for values far from any sample: above a float's range it becomes
// infinity, and below its normal numbers (all of which truncate to 0) it is rounded.
float float_sample(Real sum)
{
    if (sum != sum)
        return 0.0f;
    const uint64_t bits = std::bit_cast<uint64_t>(sum * (1.0 / OUTPUT_SCALE));
    return static_cast<float>(std::bit_cast<Real>(bits & FLOAT_PRECISION_BITS));
}

int16_t float_to_sample16(float sample)
{
    int clip_count = 0;
    return saturate_sample(static_cast<Real>(sample) * OUTPUT_SCALE, clip_count);
}

namespace {

// Every window row starts on a 32-byte boundary (tabinit.cpp): said here, SSE2 takes the
// window operands of its multiplies from memory. Not said to the vector paths, which use
// each window vector for both channels and, folding it into both multiplies, would load
// it twice.
const Real* window_row(int k)
{
    return std::assume_aligned<32>(decwin_columns[k]);
}

// The window of one slot over the history half B whose newest column is c. Each output
// sample is one sum over the 16 columns, formed in column order; the loops run over the
// samples innermost, so that a vector unit takes several independent sums at once and each
// lane still adds its terms in that order.
void window_sums(const Real* B, int c, Real* sums)
{
    // Samples 0..15 take row j with window row j from column 16 - c on: add, subtract,
    // add, ... Samples 31..17 take rows 1..15 with their window rows read backwards: the
    // first fifteen columns meet window columns 15 + c down, the last meets column 16 + c.
    // Both read the same history, one column at a time. Row 0 comes along in the
    // backward sums for the width of the vectors and is not used.
    Real s[16];
    Real r[16];
    for (int j = 0; j < 16; j++) {
        s[j] = window_row(16 - c)[j] * B[j];
        r[j] = -window_row(15 + c)[j] * B[j];
    }
#pragma GCC unroll 15
    for (int k = 1; k < 16; k++) {
        const Real* b = B + HISTORY_COLUMN * k;
        const Real* forward = window_row(16 - c + k);
        const Real* backward = window_row(k < 15 ? 15 + c - k : 16 + c);
        for (int j = 0; j < 16; j++) {
            s[j] = k % 2 ? s[j] - forward[j] * b[j] : s[j] + forward[j] * b[j];
            r[j] -= backward[j] * b[j];
        }
    }

    // Sample 16: every other column would meet a history value that is always zero.
    Real middle = decwin_columns[16 - c][16] * B[16];
    for (int k = 2; k < 16; k += 2)
        middle += decwin_columns[16 - c + k][16] * B[HISTORY_COLUMN * k + 16];

    for (int j = 0; j < 16; j++)
        sums[j] = s[j];
    sums[16] = middle;
    for (int j = 1; j < 16; j++)
        sums[32 - j] = r[j];
}

// The portable conversion, one sum at a time.
int convert_plain(const Real* sums, unsigned char* out, int channel)
{
    int clip_count = 0;
    for (int j = 0; j < 32; j++) {
        const int16_t sample = saturate_sample(sums[j], clip_count);
        const int slot = channel < 0 ? j : 2 * j + channel;
        std::memcpy(out + slot * sizeof(int16_t), &sample, sizeof sample);
    }
    return clip_count;
}

// A pair's bits and two floats: float_sample's NaN test, which the autovectoriser leaves a
// branch, becomes a mask.
using BitsPair = int64_t __attribute__((vector_size(16)));
using FloatPair = float __attribute__((vector_size(8)));

// float_sample of both sums, into the two floats at out.
void float_sample_pair(RealPair sums, unsigned char* out)
{
    const BitsPair not_nan = sums == sums;
    const BitsPair scaled = reinterpret_cast<BitsPair>(sums * (1.0 / OUTPUT_SCALE));
    const BitsPair cut = scaled & static_cast<int64_t>(FLOAT_PRECISION_BITS) & not_nan;
    const FloatPair samples = __builtin_convertvector(reinterpret_cast<RealPair>(cut), FloatPair);
    std::memcpy(out, &samples, sizeof samples);
}

// The portable float conversions, two samples at a time.
void convert_float_plain(const Real* sums, unsigned char* out)
{
    for (int j = 0; j < 32; j += 2)
        float_sample_pair(RealPair{sums[j], sums[j + 1]}, out + j * sizeof(float));
}

void convert_float_stereo_plain(const Real* left, const Real* right, unsigned char* out)
{
    for (int j = 0; j < 32; j++)
        float_sample_pair(RealPair{left[j], right[j]}, out + 2 * j * sizeof(float));
}

// The history half the window reads for this slot and its newest column, after the
// slot's DCT has been written into it. The ring runs backwards and only channel 0 moves
// it, so both channels of a slot write the same column.
struct WindowPlace {
    const Real* history;
    int c;
};

// Where a channel's DCT writes the slot at ring position p, and what the window then reads.
struct DctColumns {
    Real* primary;
    Real* secondary;
    WindowPlace place;
};

DctColumns dct_columns(EngineState& state, int channel, int p)
{
    Real* const h0 = state.synth_history[channel == 0 ? 0 : 1][0];
    Real* const h1 = state.synth_history[channel == 0 ? 0 : 1][1];
    if (p & 1)
        return {h1 + HISTORY_COLUMN * ((p + 1) & 15), h0 + HISTORY_COLUMN * p, {h0, p}};
    return {h0 + HISTORY_COLUMN * p, h1 + HISTORY_COLUMN * (p + 1), {h1, p + 1}};
}

WindowPlace synth_dct(EngineState& state, const Real* subband_samples, int channel)
{
    int p = state.synth_offset;
    if (channel == 0)
        p = (p - 1) & 15;
    state.synth_offset = p;
    const DctColumns columns = dct_columns(state, channel, p);
    dct64(columns.primary, columns.secondary, subband_samples);
    return columns.place;
}

// synth_dct of channel 0 and then 1, both transforms at once.
void synth_dct_stereo(EngineState& state, const Real* left, const Real* right,
                      WindowPlace places[2])
{
    const int p = (state.synth_offset - 1) & 15;
    state.synth_offset = p;
    const DctColumns left_columns = dct_columns(state, 0, p);
    const DctColumns right_columns = dct_columns(state, 1, p);
    dct64_stereo(left_columns.primary, left_columns.secondary, right_columns.primary,
                 right_columns.secondary, left, right);
    places[0] = left_columns.place;
    places[1] = right_columns.place;
}

void window(const WindowPlace& place, Real* sums)
{
    if (engine_vectors) {
        engine_vectors->window_sums(place.history, place.c, sums);
        return;
    }
    window_sums(place.history, place.c, sums);
}

void window_stereo(const WindowPlace& left, const WindowPlace& right, Real sums[2][32])
{
    if (engine_vectors) {
        engine_vectors->window_sums_stereo(left.history, right.history, left.c, sums[0], sums[1]);
        return;
    }
    window_sums(left.history, left.c, sums[0]);
    window_sums(right.history, right.c, sums[1]);
}

}  // namespace

int convert_stereo_slot(const Real* left, const Real* right, unsigned char* out)
{
    if (engine_vectors)
        return engine_vectors->convert_stereo_slot(left, right, out);
    return convert_plain(left, out, 0) + convert_plain(right, out, 1);
}

int convert_slot(const Real* sums, unsigned char* out, int channel)
{
    if (engine_vectors)
        return engine_vectors->convert_slot(sums, out, channel);
    return convert_plain(sums, out, channel);
}

void convert_float_slot(const Real* sums, unsigned char* out)
{
    if (engine_vectors) {
        engine_vectors->convert_float_slot(sums, out);
        return;
    }
    convert_float_plain(sums, out);
}

void convert_float_stereo_slot(const Real* left, const Real* right, unsigned char* out)
{
    if (engine_vectors) {
        engine_vectors->convert_float_stereo_slot(left, right, out);
        return;
    }
    convert_float_stereo_plain(left, right, out);
}

void synth_window_sums(EngineState& state, const Real* subband_samples, int channel, Real* sums)
{
    window(synth_dct(state, subband_samples, channel), sums);
}

int synth_1to1(EngineState& state, const Real* subband_samples, int channel,
               unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, channel, sums);
    const int clip_count = convert_slot(sums, pcm_buffer + *pcm_pos, channel == 0 ? 0 : 1);
    *pcm_pos += 128;
    return clip_count;
}

// The same samples as channel 0 of synth_1to1, written packed instead of interleaved.
int synth_1to1_mono(EngineState& state, const Real* subband_samples, unsigned char* pcm_buffer,
                    int32_t* pcm_pos)
{
    Real sums[32];
    synth_window_sums(state, subband_samples, 0, sums);
    const int clip_count = convert_slot(sums, pcm_buffer + *pcm_pos, -1);
    *pcm_pos += 64;
    return clip_count;
}

int synth_time_slot(EngineState& state, int channels, const Real* left, const Real* right,
                    unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    const bool floats = state.sample_format == SAMPLES_FLOAT32;
    if (channels == 1) {
        if (!floats)
            return synth_1to1_mono(state, left, pcm_buffer, pcm_pos);
        Real sums[32];
        synth_window_sums(state, left, 0, sums);
        convert_float_slot(sums, pcm_buffer + *pcm_pos);
        *pcm_pos += 32 * sizeof(float);
        return 0;
    }
    // As synth_1to1 for channel 0 and then 1: the channels share nothing but the ring
    // position, which the left one moves, so both transforms may come before both windows.
    WindowPlace places[2];
    synth_dct_stereo(state, left, right, places);
    Real sums[2][32];
    window_stereo(places[0], places[1], sums);
    if (floats) {
        convert_float_stereo_slot(sums[0], sums[1], pcm_buffer + *pcm_pos);
        *pcm_pos += 64 * sizeof(float);
        return 0;
    }
    const int clipped = convert_stereo_slot(sums[0], sums[1], pcm_buffer + *pcm_pos);
    *pcm_pos += 128;
    return clipped;
}
