// Finds the frames of an MPEG audio stream in a byte source: skips an ID3v2 tag at the
// start, and after bytes that are not a frame takes a header only where the next one lines up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "byte_source.h"
#include "frame_header.h"

struct Frame {
    FrameHeader header;
    std::span<const std::uint8_t> bytes;  // the whole frame, header included
};

class FrameScanner {
public:
    explicit FrameScanner(ByteSource& source);

    // The next whole frame, or nothing once the stream holds no further one. Its bytes stay
    // valid until the next call. A frame cut short by the end of the input is not returned.
    std::optional<Frame> next();

private:
    // Makes count bytes from the read position available; false when the input ends first.
    bool fill(std::size_t count);
    void skip_id3v2();
    void discard(std::size_t count);
    std::optional<FrameHeader> header_at(std::size_t offset);
    bool next_lines_up(const FrameHeader& header);

    ByteSource& source;
    std::vector<std::uint8_t> window;
    std::size_t pos = 0;  // read position in window
    bool started = false;
    bool in_sync = false;  // the read position is where the last frame ended
    std::optional<FrameHeader> last;  // the header of the last frame returned
};
