/*
 * Delivers audio frames in index order, reading each one's bytes again from the input at the
 * recorded offset and length.
 */
#include "indexed_frames.h"

#include <string>

#include "host_error.h"

std::optional<Frame> IndexedFrames::next()
{
    if (!index.reach(number))
        return std::nullopt;
    const IndexedFrame& entry = index.frames()[number];
    frame_bytes.resize(entry.length);
    const std::size_t got = bytes.read_at(entry.offset, frame_bytes);
    const auto header = got == frame_bytes.size()
                            ? parse_frame_header(std::span(frame_bytes).first<FRAME_HEADER_SIZE>())
                            : std::nullopt;
    if (!header)
        throw HostError("the input changed while it was read: no frame at byte " +
                        std::to_string(entry.offset) + " any more");
    // Advances only after the header has parsed, so a call that throws leaves number on the same
    // frame.
    number++;
    return Frame{*header, frame_bytes, entry.offset};
}
