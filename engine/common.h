// Frame header parsing and the bit reader over the frame in the bit reservoir.
#pragma once

#include "engine.h"

// Bit rates in kbit/s, [lsf][layer - 1][bitrate_index]; 0 for free format and index 15.
extern const int32_t tabsel_123[2][3][16];
// Sampling rates in Hz by sample_rate_index: MPEG-1, MPEG-2, MPEG-2.5.
extern const int32_t freqs[9];

// Fills frame from a header word (first stream byte most significant).
// Returns 1 when usable, 0 when refused (after a message through the record's sink).
int decode_header(const EngineState& state, FrameInfo& frame, uint32_t header);

// The reader does no bounds checks: the frame body sits whole in its reservoir half,
// and every layer decoder reads a bounded number of bits that stays inside that half.
// getbits looks at most two bytes, getbits_fast one byte, beyond the current one.

inline void skip_bits(EngineState& state, int count)
{
    const int position = state.bit_index + count;
    state.read_pointer += position >> 3;
    state.bit_index = position & 7;
}

// Reads up to 16 bits, most significant first. A count of 0 reads nothing.
inline uint32_t getbits(EngineState& state, int count)
{
    if (count == 0) {
        return 0;
    }
    const unsigned char* bytes = state.read_pointer;
    uint32_t word = uint32_t{bytes[0]} << 16 | uint32_t{bytes[1]} << 8 | bytes[2];
    word = (word << state.bit_index) & 0xFFFFFF;
    skip_bits(state, count);
    return word >> (24 - count);
}

// Reads up to 9 bits; two bytes are looked at.
inline uint32_t getbits_fast(EngineState& state, int count)
{
    const unsigned char* bytes = state.read_pointer;
    uint32_t word = uint32_t{bytes[0]} << 8 | bytes[1];
    word = (word << state.bit_index) & 0xFFFF;
    skip_bits(state, count);
    return word >> (16 - count);
}

// A place of the reader, from which to count the bits read.
struct BitPosition {
    const unsigned char* pointer;
    int32_t bit_index;
};

inline BitPosition bit_position(const EngineState& state)
{
    return {state.read_pointer, state.bit_index};
}

inline int32_t bits_read_since(const EngineState& state, BitPosition start)
{
    return static_cast<int32_t>(state.read_pointer - start.pointer) * 8 + state.bit_index -
           start.bit_index;
}

inline uint32_t get1bit(EngineState& state)
{
    const uint32_t bit = (uint32_t{*state.read_pointer} << state.bit_index >> 7) & 1;
    skip_bits(state, 1);
    return bit;
}

// A local copy of the reader for loops that read many fields: the next bits, most
// significant first, in a 64-bit buffer that one eight-byte load tops up to at least 56
// bits when a read needs more than it holds. The bytes of a load that do not fit wholly
// stay in the buffer and come again, the same, with the next load. A load looks up to 15
// bytes past the last bit used, which the reservoir half always has. store() hands the
// position back to the engine's reader.
struct BitReader {
    static constexpr int MOST_BITS = 56;

    const unsigned char* next;  // the first byte not yet wholly in the buffer
    uint64_t buffer = 0;
    int count = 0;  // bits of buffer that are the stream's, from the top

    explicit BitReader(const EngineState& state) : next(state.read_pointer)
    {
        refill();
        skip(state.bit_index);
    }

    void refill()
    {
        uint64_t word = 0;
        for (int i = 0; i < 8; i++) {
            word = word << 8 | next[i];
        }
        buffer |= word >> count;
        next += (63 - count) >> 3;
        count |= MOST_BITS;
    }

    // The buffer, holding at least bits (up to MOST_BITS) of the stream at its top.
    uint64_t peek(int bits)
    {
        if (count < bits) {
            refill();
        }
        return buffer;
    }

    void skip(int bits)
    {
        buffer <<= bits;
        count -= bits;
    }

    // Reads up to 32 bits, most significant first; a count of 0 reads nothing.
    uint32_t read(int bits)
    {
        const uint32_t value = static_cast<uint32_t>(peek(bits) >> 1 >> (63 - bits));
        skip(bits);
        return value;
    }

    // Bits taken since the reader stood where earlier stands.
    long taken_since(const BitReader& earlier) const
    {
        return (next - earlier.next) * 8 - count + earlier.count;
    }

    void store(EngineState& state) const
    {
        const long taken = (next - state.read_pointer) * 8 - count;
        state.read_pointer += taken >> 3;
        state.bit_index = static_cast<int32_t>(taken & 7);
    }
};
