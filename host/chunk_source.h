// What feeds a decoder: compressed chunks, each stamped with the time of its first sample.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "support_defs.h"

struct Chunk {
    std::span<const std::uint8_t> bytes;
    bigtime_t start_time;  // microseconds
};

class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // The next chunk, valid until the next call, or nothing at the end of the stream.
    virtual std::optional<Chunk> next() = 0;
};
