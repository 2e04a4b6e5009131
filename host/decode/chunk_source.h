// What feeds a decoder: compressed chunks, each stamped with the time of its first sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "support_defs.h"

namespace mpa_host {

// Where one of the stream's audio frames lies.
struct FramePlace {
    std::uint64_t index = 0;   // among the stream's audio frames, from 0
    std::uint64_t offset = 0;  // of its first byte in the input
    bigtime_t start_time = 0;  // microseconds
    std::size_t in_chunk = 0;  // where it begins among its chunk's bytes
};

struct Chunk {
    std::span<const std::uint8_t> bytes;
    bigtime_t start_time;  // microseconds
    // The stream's own frames in it, in order; frames made up to pad a short stream are not.
    std::span<const FramePlace> frames = {};
    // The interleaved samples one of its frames decodes to; 0 where the source does not say.
    std::size_t frame_samples = 0;
};

class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // The next chunk, valid until the next call, or nothing at the end of the stream.
    virtual std::optional<Chunk> next() = 0;
};

}  // namespace mpa_host
