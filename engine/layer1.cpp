// Layer I decoding.
#include "layer1.h"

#include <algorithm>

#include "common.h"
#include "decode_i386.h"
#include "layer2.h"
#include "vector_paths.h"

// Reads the frame's side data in stream order: all 4-bit allocation codes first, then a 6-bit
// scale factor for each non-zero code. In stereo, allocation holds left and right codes
// interleaved below the joint bound, then one code per subband. Scale factors are packed with no
// gaps for zero codes, so I_plan_slots has to walk both arrays in this same order. Returns the
// sample bits that one time slot takes.
int32_t I_step_one(EngineState& state, int* allocation, int* scalefactor, const FrameInfo& frame)
{
    BitReader reader(state);
    int32_t slot_bits = 0;
    if (frame.channels == 2) {
        const int bound = frame.joint_bound;
        int* code = allocation;
        for (int sb = 0; sb < bound; sb++) {
            *code++ = static_cast<int>(reader.read(4));
            *code++ = static_cast<int>(reader.read(4));
        }
        for (int sb = bound; sb < SUBBAND_COUNT; sb++) {
            *code++ = static_cast<int>(reader.read(4));
        }
        code = allocation;
        for (int sb = 0; sb < bound; sb++) {
            for (int ch = 0; ch < 2; ch++) {
                const int a = *code++;
                if (a) {
                    *scalefactor++ = static_cast<int>(reader.read(6));
                    slot_bits += a + 1;
                }
            }
        }
        // A shared code still carries a scale factor for each channel.
        for (int sb = bound; sb < SUBBAND_COUNT; sb++) {
            const int a = *code++;
            if (a) {
                *scalefactor++ = static_cast<int>(reader.read(6));
                *scalefactor++ = static_cast<int>(reader.read(6));
                // Counted once although two scale factors were read: both channels share a single
                // sample code in each slot.
                slot_bits += a + 1;
            }
        }
    } else {
        for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
            allocation[sb] = static_cast<int>(reader.read(4));
        }
        for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
            if (allocation[sb]) {
                *scalefactor++ = static_cast<int>(reader.read(6));
                slot_bits += allocation[sb] + 1;
            }
        }
    }
    // I_read_allocation measures the bits used from the state's position, so the reader's progress
    // has to be written back before returning.
    reader.store(state);
    return slot_bits;
}

// Turns the allocation into a list of reads that stays the same for the whole frame, so the slot
// loop needs no test for empty subbands.
void I_plan_slots(SlotReads& reads, const int* allocation, const int* scalefactor,
                  const FrameInfo& frame)
{
    // A code of a + 1 bits, centred on zero: sample - 2^a + 1.
    const auto sample = [](int a, int scale) {
        // For a = 3 the code has 4 bits and the offset is -7, so a code of 10 becomes 3 before
        // scaling.
        return SlotReads::Sample{a + 1, 1 - (1 << a), 0, muls[a + 1][scale]};
    };
    const int bound = frame.channels == 2 ? frame.joint_bound : SUBBAND_COUNT;
    reads.channels = frame.channels;
    reads.own_count = 0;
    reads.shared_count = 0;
    const int* code = allocation;
    for (int sb = 0; sb < bound; sb++) {
        for (int ch = 0; ch < frame.channels; ch++) {
            const int a = *code++;
            if (a) {
                SlotReads::Sample& read = reads.own[reads.own_count++];
                read = sample(a, *scalefactor++);
                // An index into both channel rows taken as one run: channel 1, subband 5 gives 37,
                // which is dequantized[1][5].
                read.place = SUBBAND_COUNT * ch + sb;
            }
        }
    }
    for (int sb = bound; sb < SUBBAND_COUNT; sb++) {
        const int a = *code++;
        if (a) {
            const SlotReads::Sample left = sample(a, scalefactor[0]);
            reads.shared[reads.shared_count++] = {
                left.bits, left.offset, sb, {left.factor, muls[a + 1][scalefactor[1]]}};
            scalefactor += 2;
        }
    }
}

namespace {

// The slot's reads come in the same order as when all are read first, and dequantising
// reads no bits, so the values are the same.
inline __attribute__((always_inline)) void
I_read_slot(EngineState& state, Real dequantized[2][SUBBAND_COUNT], const SlotReads& reads)
{
    // Subbands with a zero code are not in the plan, so without this they would keep the previous
    // slot's values. For mono only the first row is cleared.
    std::fill_n(dequantized[0], SUBBAND_COUNT * reads.channels, 0.0);
    Real* const values = dequantized[0];
    BitReader reader(state);
    for (int i = 0; i < reads.own_count; i++) {
        const SlotReads::Sample& read = reads.own[i];
        const int code = static_cast<int>(reader.read(read.bits)) + read.offset;
        values[read.place] = static_cast<Real>(code) * read.factor;
    }
    // The shared reads have to follow all the own ones, since the stream stores the subbands below
    // the bound first.
    for (int i = 0; i < reads.shared_count; i++) {
        const SlotReads::SharedSample& read = reads.shared[i];
        const Real code = static_cast<Real>(static_cast<int>(reader.read(read.bits)) + read.offset);
        dequantized[0][read.subband] = code * read.factors[0];
        dequantized[1][read.subband] = code * read.factors[1];
    }
    reader.store(state);
}

#if defined(__x86_64__)
// The same code for the vector targets whose processors shift the bit buffer by a register
// without the extra moves (BMI2: AVX2 and AVX-512).
__attribute__((target("avx2,bmi,bmi2"))) void
I_read_slot_bmi2(EngineState& state, Real dequantized[2][SUBBAND_COUNT], const SlotReads& reads)
{
    I_read_slot(state, dequantized, reads);
}
#endif

}  // namespace

void I_step_two(EngineState& state, Real dequantized[2][SUBBAND_COUNT], const SlotReads& reads)
{
#if defined(__x86_64__)
    // The BMI2 build may run only on a processor that has those instructions; a null
    // engine_vectors falls through to the plain build.
    if (engine_vectors && engine_vectors->bmi2) {
        I_read_slot_bmi2(state, dequantized, reads);
        return;
    }
#endif
    I_read_slot(state, dequantized, reads);
}

bool I_read_allocation(EngineState& state, FrameInfo& frame, int* allocation, int* scalefactor)
{
    // Has to be set before I_step_one, which splits its loops at this bound. A mode_ext of 2 gives
    // 12: subbands 0 to 11 have a code per channel, 12 to 31 share one.
    frame.joint_bound = frame.mode == 1 ? 4 * frame.mode_ext + 4 : SUBBAND_COUNT;
    const BitPosition start = bit_position(state);
    const int32_t slot_bits = I_step_one(state, allocation, scalefactor, frame);
    // The frame needs the side data already read plus twelve slots of samples, checked here before
    // any sample is read.
    return frame_holds_allocation(state, frame, bits_read_since(state, start) + 12 * slot_bits);
}

int do_layer1(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    // Room for 32 subbands in two channels. Scale factors need no more, as a shared code brings
    // two for its one subband.
    int allocation[64];
    int scalefactor[64];
    Real dequantized[2][SUBBAND_COUNT];
    int clip_count = 0;

    // On failure nothing has been written to pcm_buffer and pcm_pos has not moved.
    if (!I_read_allocation(state, frame, allocation, scalefactor)) {
        return 0;
    }

    SlotReads reads;
    I_plan_slots(reads, allocation, scalefactor, frame);
    // Each slot carries one sample per subband, so twelve slots give 384 samples per channel.
    // Reading and synthesis alternate, which lets one dequantized array serve every slot.
    for (int slot = 0; slot < 12; slot++) {
        I_step_two(state, dequantized, reads);
        clip_count += synth_time_slot(state, frame.channels, dequantized[0], dequantized[1],
                                      pcm_buffer, pcm_pos);
    }
    return clip_count;
}
