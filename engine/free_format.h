// Free format: bit-rate index 0, a frame length that the header does not state but that the
// stream keeps, padding aside. The length is the distance to the next header of the stream.
// Header-only, for the engine, the add-on's probe and the host's frame scanner, which must all
// find the same frames.
#pragma once

#include <cstdint>

// The longest free-format frame taken, header included: far above the fastest a standard
// frame reaches (2880 bytes), and within the engine's room for a frame body.
constexpr int32_t MAX_FREE_FORMAT_FRAME = 4096;
// The shortest: a header and a Layer III side information at least.
constexpr int32_t MIN_FREE_FORMAT_FRAME = 16;

// A header word's bits that every frame of one stream shares: the sync, the version, the layer
// and the sampling rate.
constexpr uint32_t STREAM_BITS = 0xFFFE0C00;

constexpr bool is_free_format(uint32_t header)
{
    return ((header >> 12) & 0xF) == 0;
}

// A header that would be usable but for its bitrate index 0: the sync, no reserved version,
// layer or sampling code.
constexpr bool is_free_format_header(uint32_t header)
{
    return (header >> 21) == 0x7FF && ((header >> 19) & 0x3) != 1 && ((header >> 17) & 0x3) != 0 &&
           ((header >> 10) & 0x3) != 3 && is_free_format(header);
}

// A header of some stream: the sync, no reserved version, layer or sampling code, no bitrate
// index 15.
constexpr bool is_usable_header(uint32_t header)
{
    return (header >> 21) == 0x7FF && ((header >> 19) & 0x3) != 1 && ((header >> 17) & 0x3) != 0 &&
           ((header >> 10) & 0x3) != 3 && ((header >> 12) & 0xF) != 15;
}

// Whether candidate is the header of a frame that can follow one with header in its stream.
constexpr bool follows_in_stream(uint32_t header, uint32_t candidate)
{
    const uint32_t sampling_code = (candidate >> 10) & 0x3;
    return ((header ^ candidate) & STREAM_BITS) == 0 && ((candidate >> 12) & 0xF) != 15 &&
           sampling_code != 3;
}

// The bytes a set padding bit adds: one slot, of four bytes in Layer I.
constexpr int32_t padding_bytes(uint32_t header)
{
    const int32_t padded = (header >> 9) & 0x1;
    return ((header >> 17) & 0x3) == 3 ? 4 * padded : padded;
}

// The length of the free-format frame with the header word header at the start of bytes, of
// which available are there; byte_at(i) gives byte i, for i < available. learnt, where not 0,
// is the stream's length without padding found before: the frame ends there where a header
// (of any stream: the bit rate or the format may change) follows, or the bytes end. Otherwise
// the frame ends at the first free-format header of the stream after MIN_FREE_FORMAT_FRAME
// bytes whose own frame of that length ends at a header too, or where the bytes end: a stated
// bit rate could be a chance match in the audio data, which would cut the frame short. 0: the
// bytes end before a length is found; -1: there is none up to MAX_FREE_FORMAT_FRAME.
template <typename ByteAt>
int32_t free_format_length(uint32_t header, const ByteAt& byte_at, int32_t available,
                           int32_t learnt)
{
    auto word_at = [&](int32_t at) {
        return uint32_t{byte_at(at)} << 24 | uint32_t{byte_at(at + 1)} << 16 |
               uint32_t{byte_at(at + 2)} << 8 | byte_at(at + 3);
    };
    auto header_at = [&](int32_t at) {
        return at + 4 <= available && follows_in_stream(header, word_at(at));
    };
    if (learnt > 0) {
        const int32_t length = learnt + padding_bytes(header);
        if (available >= length && (available < length + 4 || is_usable_header(word_at(length))))
            return length;
    }
    for (int32_t length = MIN_FREE_FORMAT_FRAME; length <= MAX_FREE_FORMAT_FRAME; length++) {
        if (length + 4 > available)
            return 0;
        if (!header_at(length) || !is_free_format(word_at(length)))
            continue;
        const uint32_t next = word_at(length);
        const int32_t next_end = length + length - padding_bytes(header) + padding_bytes(next);
        if (next_end + 4 > available || is_usable_header(word_at(next_end)))
            return length;
    }
    return -1;
}
