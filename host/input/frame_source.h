// A stream's audio frames in order, wherever they come from: read on from the input, or
// looked up in an index from a given frame on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "frame_header.h"

namespace mpa_host {

struct Frame {
    FrameHeader header;
    std::span<const std::uint8_t> bytes;  // the whole frame, header included
    std::uint64_t offset;                 // of its first byte in the input
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next whole audio frame, its bytes valid until the next call, or nothing at the end.
    virtual std::optional<Frame> next() = 0;
};

}  // namespace mpa_host
