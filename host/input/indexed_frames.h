// A stream's frames from a given frame on, found through the frame index (which grows as
// they are asked for): taken from the index's scan where it has just read them, else read
// from a random-access source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frame_index.h"
#include "frame_source.h"
#include "random_access_source.h"

namespace mpa_host {

class IndexedFrames final : public FrameSource {
public:
    IndexedFrames(FrameIndex& index, RandomAccessSource& bytes, std::size_t first)
        : index(index),
          bytes(bytes),
          number(first)
    {
    }
    // Throws InputError when the input no longer holds a frame where the index found it.
    std::optional<Frame> next() override;

private:
    // The frame's bytes, read with those after it where they are not held yet; empty where
    // the input ends before them.
    std::span<const std::uint8_t> bytes_at(std::uint64_t offset, std::size_t length);

    FrameIndex& index;
    RandomAccessSource& bytes;
    std::size_t number;
    std::vector<std::uint8_t> block;
    std::uint64_t block_offset = 0;
    std::size_t block_size = 0;
};

}  // namespace mpa_host
