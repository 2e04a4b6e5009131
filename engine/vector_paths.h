// The engine's vector paths: the stages that run several values to a vector, written once
// (vector_paths.cpp) and built for each instruction set, with the one the processor runs
// picked when the image loads. Each gives exactly the output of the plain code it stands
// for: the same products and sums in the same order, no fused multiply-add.
#pragma once

#include <cstddef>

#include "engine.h"

struct VectorPaths {
    const char* name;  // as MPA_SIMD names it
    // Synthesis (decode_i386.h): the window sums of one slot over the history half whose
    // newest column is c; of both channels of a slot, whose histories share c.
    void (*window_sums)(const Real* history, int c, Real* sums);
    void (*window_sums_stereo)(const Real* left, const Real* right, int c, Real* left_sums,
                               Real* right_sums);
    int (*convert_slot)(const Real* sums, unsigned char* out, int channel);
    int (*convert_stereo_slot)(const Real* left, const Real* right, unsigned char* out);
    void (*convert_float_slot)(const Real* sums, unsigned char* out);
    void (*convert_float_stereo_slot)(const Real* left, const Real* right, unsigned char* out);
    // dct64's stages 1 to 5 into a.
    void (*dct64_butterflies)(Real* a, const Real* x);
    // Layer III (layer3.h).
    void (*mid_side)(Real spectrum[2][576]);
    void (*alias_reduce)(Real* lines, int boundaries);
    // dct36 for long_block_lanes consecutive subbands from an even one, window rows from
    // win_lanes[type]; the lines are not written back.
    void (*dct36_lanes)(const Real* in, const Real* prev_overlap, Real* next_overlap, int type,
                        Real* out);
    int long_block_lanes;
    // The host's 16-bit samples of count native floats without dither (sample_conversion.h):
    // rounded to nearest, halves away from zero, or cut toward zero; out holds 2 * count bytes.
    void (*floats_to_16_nearest)(const unsigned char* floats, size_t count, unsigned char* out);
    void (*floats_to_16_truncated)(const unsigned char* floats, size_t count, unsigned char* out);
    // The bit reading built for BMI1 and BMI2, which every processor of this target has.
    bool bmi2;
};

// The paths in use; nullptr: the plain code. Set when the image loads to the best target
// the processor runs, or the one MPA_SIMD names (see select_vector_paths); tests switch it.
extern const VectorPaths* engine_vectors;
// The target whose floats_to_16 entries the library's 16-bit output takes: MPA_SIMD's, as the
// engine's, where it is set; else the widest that runs, which this conversion gains from where
// the decoding's stages lose.
extern const VectorPaths* conversion_vectors;

// Every target this build holds, best first, and their count.
extern const VectorPaths* const vector_targets[];
extern const int vector_target_count;
// Whether this processor (and its system) runs the target.
bool vector_target_runs(const VectorPaths& target);
// The paths for an MPA_SIMD value: unset or empty, each stage's fastest target that runs (on
// x86-64 AVX2's, with AVX-512's hybrid filterbank where both run); "none", the
// plain code; a target's name (or "sse2" on x86-64, the baseline below them all), the best
// target at or below it that the processor runs, with a line on standard error when that is
// not the one named. Any other value is refused with a line on standard error naming the
// known ones, and the plain code decodes.
const VectorPaths* select_vector_paths(const char* request);
