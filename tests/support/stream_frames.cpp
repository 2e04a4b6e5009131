/*
 * Walks a stream from header to header to list its frames, and uses that list to rewrite chosen
 * frames to free format in a copy. The walk stops at the first position where no header parses.
 */
#include "stream_frames.h"

using namespace mpa_host;

std::vector<FramePosition> frames_of(const Bytes& stream)
{
    std::vector<FramePosition> frames;
    for (std::size_t at = 0; at + FRAME_HEADER_SIZE <= stream.size();) {
        const auto header =
            parse_frame_header(std::span(stream).subspan(at).first<FRAME_HEADER_SIZE>());
        if (!header)
            break;
        const auto length = static_cast<std::size_t>(header->frame_length);
        // A last frame cut short is listed with only the bytes present.
        frames.push_back({at, std::min(length, stream.size() - at)});
        at += length;
    }
    return frames;
}

Bytes to_free_format(const Bytes& stream, std::size_t first, std::size_t last)
{
    Bytes rewritten = stream;
    const std::vector<FramePosition> frames = frames_of(stream);
    for (std::size_t k = first; k < std::min(last, frames.size()); k++) {
        const auto frame = std::span(rewritten).subspan(frames[k].offset, frames[k].length);
        // Clears the bit-rate index in the high four bits and keeps the rest: 0x92 becomes 0x02.
        frame[2] &= 0x0F;
        // A zero protection bit means a CRC word follows the header. It covers the byte just
        // changed, so it is computed after that change.
        if ((frame[1] & 0x1) == 0) {
            const auto word = crc_word(frame);
            if (!word)
                continue;
            frame[4] = static_cast<std::uint8_t>(*word >> 8);
            frame[5] = static_cast<std::uint8_t>(*word & 0xFF);
        }
    }
    return rewritten;
}
