// Layer I/II quantiser tables and Layer II decoding.
#include "layer2.h"

#include <cmath>

#include "common.h"
#include "decode_i386.h"
#include "diagnostics.h"
#include "vector_paths.h"

Real muls[27][64];
// Triples of muls rows, found at 3 times the code word. A 5-bit code word has 32 values but only
// 27 are combinations of three 3-level digits; the other triples stay zero and so name row 0,
// whose factor is 0. Such a code word decodes to silence.
int grp_3tab[32 * 3];
// The same for 7-bit code words: 125 of the 128 triples are filled.
int grp_5tab[128 * 3];
// The same for 10-bit code words: 729 of the 1024 triples are filled.
int grp_9tab[1024 * 3];

// Base factor of each muls row: row k of 2..16 is the step 2 / (2^k - 1) of a plain
// quantiser with k-bit codes; the other rows are the digits of the grouped quantisers.
static const Real mulmul[27] = {
    0.0,          -2.0 / 3.0,   2.0 / 3.0,     2.0 / 7.0,     2.0 / 15.0,    2.0 / 31.0,
    2.0 / 63.0,   2.0 / 127.0,  2.0 / 255.0,   2.0 / 511.0,   2.0 / 1023.0,  2.0 / 2047.0,
    2.0 / 4095.0, 2.0 / 8191.0, 2.0 / 16383.0, 2.0 / 32767.0, 2.0 / 65535.0, -4.0 / 5.0,
    -2.0 / 5.0,   2.0 / 5.0,    4.0 / 5.0,     -8.0 / 9.0,    -4.0 / 9.0,    -2.0 / 9.0,
    2.0 / 9.0,    4.0 / 9.0,    8.0 / 9.0,
};

// muls row of each digit of a 3-, 5- and 9-level code word.
static const int base[3][9] = {
    {1, 0, 2, 0, 0, 0, 0, 0, 0},
    {17, 18, 0, 19, 20, 0, 0, 0, 0},
    {21, 1, 22, 23, 0, 24, 25, 2, 26},
};
// Level counts in the same order as the rows of base and the entries of tables.
static const int tablen[3] = {3, 5, 9};
// The writable view that init_layer2 fills; decoding goes through grp_tables, which is indexed by
// level count instead.
static int* const tables[3] = {grp_3tab, grp_5tab, grp_9tab};

void init_layer2()
{
    for (int t = 0; t < 3; t++) {
        const int levels = tablen[t];
        int* itable = tables[t];
        // Triple of code word i*L^2 + j*L + k: the first sample is the lowest digit.
        for (int i = 0; i < levels; i++) {
            for (int j = 0; j < levels; j++) {
                for (int k = 0; k < levels; k++) {
                    *itable++ = base[t][k];
                    *itable++ = base[t][j];
                    *itable++ = base[t][i];
                }
            }
        }
    }

    // The scale factors' powers, the same for every quantiser: worked out once each.
    Real scales[63];
    for (int i = 0; i < 63; i++) {
        scales[i] = std::pow(2.0, static_cast<double>(3 - i) / 3.0);
    }
    for (int k = 0; k < 27; k++) {
        for (int i = 0; i < 63; i++) {
            muls[k][i] = mulmul[k] * scales[i];
        }
        muls[k][63] = 0.0;
    }
}

// Degrouping table by a grouped quantiser's level count.
static const int* const grp_tables[10] = {
    nullptr, nullptr, nullptr, grp_3tab, nullptr, grp_5tab, nullptr, nullptr, nullptr, grp_9tab,
};

void II_select_table(const EngineState& state, FrameInfo& frame)
{
    const AllocTable table =
        II_alloc_table(frame.lsf, frame.sample_rate_index, frame.channels, frame.bitrate_index,
                       frame.frame_body_size + 4 - frame.padding);
    frame.alloc_table = table.entries;
    frame.II_sblimit = table.sblimit;

    frame.joint_bound = frame.mode == 1 ? 4 * frame.mode_ext + 4 : frame.II_sblimit;
    if (frame.joint_bound > frame.II_sblimit) {
        engine_message(state, FAULT_STEREO_BOUNDARY_CLAMPED,
                       "libsorvel layer2: Truncating stereo boundary to sideband limit.");
        frame.joint_bound = frame.II_sblimit;
    }
}

bool frame_holds_allocation(const EngineState& state, const FrameInfo& frame, int32_t audio_bits)
{
    const int32_t needed = 32 + 16 * frame.error_protection + audio_bits;
    const int32_t held = 8 * (frame.frame_body_size + 4);
    if (needed <= held) {
        return true;
    }
    engine_message(state, FAULT_ALLOCATION_OVERRUN,
                   "Frame too small for its allocation: %ld bits needed, %ld held",
                   static_cast<long>(needed), static_cast<long>(held));
    return false;
}

// Appends the three scale factors of one allocated entry, as its scfsi shares them out.
static int* II_read_scalefactors(EngineState& state, int scfsi, int* scalefactor)
{
    // Each of the three factors applies to four of the twelve granules. Three entries are written
    // however few are read from the stream, so that II_read_channels can move on by 3 per
    // allocated entry.
    switch (scfsi) {
    // Three separate factors, 18 bits.
    case 0:
        *scalefactor++ = static_cast<int>(getbits_fast(state, 6));
        *scalefactor++ = static_cast<int>(getbits_fast(state, 6));
        *scalefactor++ = static_cast<int>(getbits_fast(state, 6));
        break;
    // Two factors, 12 bits: the first holds for granules 0 to 7, the second for 8 to 11.
    case 1: {
        const int first = static_cast<int>(getbits_fast(state, 6));
        *scalefactor++ = first;
        *scalefactor++ = first;
        *scalefactor++ = static_cast<int>(getbits_fast(state, 6));
        break;
    }
    // One factor of 6 bits for the whole frame.
    case 2: {
        const int only = static_cast<int>(getbits_fast(state, 6));
        *scalefactor++ = only;
        *scalefactor++ = only;
        *scalefactor++ = only;
        break;
    }
    // The 2-bit selector leaves just 3 here: the first factor holds for granules 0 to 3, the
    // second for 4 to 11.
    default: {
        *scalefactor++ = static_cast<int>(getbits_fast(state, 6));
        const int second = static_cast<int>(getbits_fast(state, 6));
        *scalefactor++ = second;
        *scalefactor++ = second;
        break;
    }
    }
    // The next free place, from which the next allocated entry goes on.
    return scalefactor;
}

// Bits of one granule's samples of an allocated entry: three codes of a plain quantiser, one
// code word of a grouped one.
static int32_t II_sample_bits(const AllocEntry& code)
{
    // A positive level_code marks a grouped quantiser. {5, 3} takes 5 bits for its three samples,
    // while {3, -3} takes 3 x 3 = 9.
    return code.level_code > 0 ? code.bits : 3 * code.bits;
}

// Reads the side information in stream order: all allocation codes, then all scale factor
// selectors, then all scale factors. allocation runs by subband with the channels side by side,
// and scalefactor holds three values per nonzero entry with no gaps for the rest. Returns the
// sample bits of one granule, which do_layer2 multiplies by twelve.
int32_t II_step_one(EngineState& state, int* allocation, int* scalefactor, FrameInfo& frame)
{
    const int channels = frame.channels;
    const int sblimit = frame.II_sblimit;
    const int bound = frame.joint_bound;
    const AllocEntry* alloc = frame.alloc_table;
    // Entries without an allocation stay unset here, so the loop that uses the selectors has to
    // repeat the allocation test.
    int scfsi[64];
    int32_t granule_bits = 0;

    int* entry = allocation;
    for (int sb = 0; sb < bound; sb++) {
        // The header entry gives the width of the code. A subband's block has 1 << nbal entries
        // including that header, so alloc[code] is the chosen quantiser and the next block begins
        // right after. With nbal 3 the block is 8 entries long. Code 0 would land on the header
        // itself and means that nothing is allocated.
        const int nbal = alloc->bits;
        for (int ch = 0; ch < channels; ch++) {
            const int code = static_cast<int>(getbits(state, nbal));
            *entry++ = code;
            granule_bits += code ? II_sample_bits(alloc[code]) : 0;
        }
        alloc += 1 << nbal;
    }
    for (int sb = bound; sb < sblimit; sb++) {
        const int nbal = alloc->bits;
        // One code in the stream, stored twice: the loops below then read a selector and scale
        // factors for each channel separately.
        const int shared = static_cast<int>(getbits(state, nbal));
        *entry++ = shared;
        *entry++ = shared;
        // Added once for the two entries, because both channels are fed from one set of samples.
        granule_bits += shared ? II_sample_bits(alloc[shared]) : 0;
        alloc += 1 << nbal;
    }

    // At most 30 subbands x 2 channels = 60, which fits the 64 places of allocation and scfsi and
    // needs 180 of the 192 scale factor places.
    const int entries = static_cast<int>(entry - allocation);
    // The selectors of all entries come before the first scale factor, so this loop cannot be
    // merged with the next.
    for (int i = 0; i < entries; i++) {
        if (allocation[i]) {
            scfsi[i] = static_cast<int>(getbits_fast(state, 2));
        }
    }
    for (int i = 0; i < entries; i++) {
        if (allocation[i]) {
            scalefactor = II_read_scalefactors(state, scfsi[i], scalefactor);
        }
    }
    return granule_bits;
}

// The three samples of one allocated entry before scaling: for a plain quantiser
// their signed codes, for a grouped one the muls rows of the code word's digits.
struct II_Samples {
    bool grouped;
    int value[3];
};

// Inlined, so that the reader stays in registers across a granule's samples.
[[gnu::always_inline]] static inline II_Samples II_read_samples(BitReader& reader,
                                                                const AllocEntry& code)
{
    II_Samples samples;
    // For a grouped quantiser level_code is the number of levels and serves as index into
    // grp_tables. The allocation tables hold 3, 5 and 9 there, the places that are not null.
    samples.grouped = code.level_code > 0;
    if (samples.grouped) {
        // Each degrouping table has a triple for every code word of its width;
        // those past L^3 are zeros.
        const int* rows = grp_tables[code.level_code] + 3 * reader.read(code.bits);
        for (int slot = 0; slot < 3; slot++) {
            samples.value[slot] = rows[slot];
        }
    } else {
        for (int& value : samples.value) {
            // level_code is negative here and centres the code: with {3, -3}, codes 0 to 6 become
            // -3 to 3.
            value = static_cast<int>(reader.read(code.bits)) + code.level_code;
        }
    }
    return samples;
}

// A grouped value is a muls row with the digit already worked in, so the row is the whole answer.
// A plain value is multiplied by the step for its width. At scale index 3, whose factor is 1, {3,
// -3} turns stream code 5 into 2 x 2/7 = 4/7, and the 5-level digit in row 19 gives 2/5.
static void II_dequantize(const II_Samples& samples, const AllocEntry& code, int scale,
                          Real dequantized[3][SUBBAND_COUNT], int sb)
{
    for (int slot = 0; slot < 3; slot++) {
        dequantized[slot][sb] =
            samples.grouped ? muls[samples.value[slot]][scale]
                            : static_cast<Real>(samples.value[slot]) * muls[code.bits][scale];
    }
}

// do_layer2 reuses one array for all granules without clearing it, so a subband with no samples
// has to be zeroed here or it would repeat old values.
static void II_zero(Real dequantized[3][SUBBAND_COUNT], int sb)
{
    for (int slot = 0; slot < 3; slot++) {
        dequantized[slot][sb] = 0.0;
    }
}

namespace {

// Built for one and for two channels, so that the loops over them are unrolled.
template <int channels>
inline __attribute__((always_inline)) void
II_read_channels(EngineState& state, const int* allocation, Real dequantized[2][3][SUBBAND_COUNT],
                 const int* scalefactor, const FrameInfo& frame, int scale_part)
{
    const int sblimit = frame.II_sblimit;
    const int bound = frame.joint_bound;
    const AllocEntry* alloc = frame.alloc_table;
    BitReader reader(state);

    for (int sb = 0; sb < bound; sb++) {
        for (int ch = 0; ch < channels; ch++) {
            const int code = *allocation++;
            if (code) {
                const II_Samples samples = II_read_samples(reader, alloc[code]);
                II_dequantize(samples, alloc[code], scalefactor[scale_part], dequantized[ch], sb);
                scalefactor += 3;
            } else {
                II_zero(dequantized[ch], sb);
            }
        }
        alloc += 1 << alloc->bits;
    }
    for (int sb = bound; sb < sblimit; sb++) {
        const int code = *allocation;
        allocation += 2;
        if (code) {
            // One set of samples feeds both channels, each with its own scale factors.
            const II_Samples samples = II_read_samples(reader, alloc[code]);
            II_dequantize(samples, alloc[code], scalefactor[scale_part], dequantized[0], sb);
            II_dequantize(samples, alloc[code], scalefactor[3 + scale_part], dequantized[1], sb);
            scalefactor += 6;
        } else {
            II_zero(dequantized[0], sb);
            II_zero(dequantized[1], sb);
        }
        alloc += 1 << alloc->bits;
    }
    reader.store(state);
    for (int sb = sblimit; sb < SUBBAND_COUNT; sb++) {
        for (int ch = 0; ch < channels; ch++) {
            II_zero(dequantized[ch], sb);
        }
    }
}

inline __attribute__((always_inline)) void
II_read_granule(EngineState& state, const int* allocation, Real dequantized[2][3][SUBBAND_COUNT],
                const int* scalefactor, const FrameInfo& frame, int scale_part)
{
    if (frame.channels == 2) {
        II_read_channels<2>(state, allocation, dequantized, scalefactor, frame, scale_part);
    } else {
        II_read_channels<1>(state, allocation, dequantized, scalefactor, frame, scale_part);
    }
}

#if defined(__x86_64__)
// The same code for the vector targets whose processors shift the bit buffer by a register
// without the extra moves (BMI2: AVX2 and AVX-512).
__attribute__((target("avx2,bmi,bmi2"))) void
II_read_granule_bmi2(EngineState& state, const int* allocation,
                     Real dequantized[2][3][SUBBAND_COUNT], const int* scalefactor,
                     const FrameInfo& frame, int scale_part)
{
    II_read_granule(state, allocation, dequantized, scalefactor, frame, scale_part);
}
#endif

}  // namespace

// Reads and dequantises one granule, three samples for each subband and channel, from where the
// previous call left the bit position. The calls must therefore follow the stream from granule 0
// to 11.
void II_step_two(EngineState& state, const int* allocation, Real dequantized[2][3][SUBBAND_COUNT],
                 const int* scalefactor, const FrameInfo& frame, int scale_part)
{
#if defined(__x86_64__)
    // The BMI2 build is entered only when the flag says the processor has these instructions. Both
    // builds inline the same code and give the same values.
    if (engine_vectors && engine_vectors->bmi2) {
        II_read_granule_bmi2(state, allocation, dequantized, scalefactor, frame, scale_part);
        return;
    }
#endif
    II_read_granule(state, allocation, dequantized, scalefactor, frame, scale_part);
}

bool II_read_allocation(EngineState& state, FrameInfo& frame, int* allocation, int* scalefactor)
{
    II_select_table(state, frame);
    const BitPosition start = bit_position(state);
    const int32_t granule_bits = II_step_one(state, allocation, scalefactor, frame);
    return frame_holds_allocation(state, frame, bits_read_since(state, start) + 12 * granule_bits);
}

int do_layer2(EngineState& state, FrameInfo& frame, unsigned char* pcm_buffer, int32_t* pcm_pos)
{
    int allocation[64];
    int scalefactor[192];
    Real dequantized[2][3][SUBBAND_COUNT];
    int clip_count = 0;

    if (!II_read_allocation(state, frame, allocation, scalefactor)) {
        return 0;
    }

    for (int granule = 0; granule < 12; granule++) {
        II_step_two(state, allocation, dequantized, scalefactor, frame, granule / 4);
        for (int slot = 0; slot < 3; slot++) {
            clip_count += synth_time_slot(state, frame.channels, dequantized[0][slot],
                                          dequantized[1][slot], pcm_buffer, pcm_pos);
        }
    }
    return clip_count;
}
