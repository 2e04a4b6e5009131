// The Layer I decoder.
#pragma once

#include "engine.h"

// Reads the allocation and scale factors; returns the bits one slot's samples take.
int32_t I_step_one(EngineState& state, int* allocation, int* scalefactor, const FrameInfo& frame);
// What each slot of a frame reads, in reading order, worked out once from the frame's
// allocation and scale factors: per sample its bits, the offset that centres its code on
// zero, its factor and its place in the slot's values (channel 0's subbands, then channel
// 1's); a sample above the joint bound feeds both channels.
struct SlotReads {
    struct Sample {
        int32_t bits;
        int32_t offset;
        int32_t place;
        Real factor;
    };
    struct SharedSample {
        int32_t bits;
        int32_t offset;
        int32_t subband;
        Real factors[2];
    };
    int32_t channels;
    int32_t own_count;
    int32_t shared_count;
    Sample own[2 * SUBBAND_COUNT];
    SharedSample shared[SUBBAND_COUNT];
};
void I_plan_slots(SlotReads& reads, const int* allocation, const int* scalefactor,
                  const FrameInfo& frame);
// Reads and dequantises one slot: every value of the frame's channels, 0 where nothing is
// allocated.
void I_step_two(EngineState& state, Real dequantized[2][SUBBAND_COUNT], const SlotReads& reads);
// Sets the frame's joint-stereo bound and reads its allocation and scale factors; false
// (after a message) when the frame does not hold what they ask for.
bool I_read_allocation(EngineState& state, FrameInfo& frame, int* allocation, int* scalefactor);
// Decodes one Layer I frame; appends 384 samples per channel at *pcm_pos.
int do_layer1(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos);
