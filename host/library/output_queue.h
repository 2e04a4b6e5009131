// A library stream's trimmed PCM waiting for the caller's buffer, and where the reads stand in
// the output, in sample frames of frame_bytes bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pcm_queue.h"
#include "saturating.h"

namespace mpa_internal {

using namespace mpa_host;

struct OutputQueue {
    PcmQueue queue;
    std::uint64_t position = 0;  // output sample frame of the next read
    std::uint64_t to_drop = 0;   // sample frames at the queue's front before position
    // Where the output ends, set by a seek once the index knows the end: a warm-up that starts
    // less than three frames before it gets silent frames from the chunker for the add-on,
    // which must not stand in for frames that a decode from the start loses.
    std::uint64_t output_end = UINT64_MAX;

    // The sample frames a read takes without decoding more.
    std::uint64_t ready(std::size_t frame_bytes) const
    {
        const std::uint64_t queued = queue.size() / frame_bytes;
        return std::min(queued > to_drop ? queued - to_drop : 0, output_end - position);
    }
    // The bytes the queue must hold for a read of wanted sample frames.
    std::size_t needed(std::size_t wanted, std::size_t frame_bytes) const
    {
        const auto before = static_cast<std::size_t>(std::min<std::uint64_t>(to_drop, SIZE_MAX));
        return saturating_multiply(saturating_add(before, wanted), frame_bytes);
    }
    // Moves up to wanted sample frames into into, past those before the position: how many.
    std::size_t take(std::span<std::uint8_t> into, std::size_t wanted, std::size_t frame_bytes)
    {
        const std::size_t dropped = std::min<std::uint64_t>(to_drop, queue.size() / frame_bytes);
        queue.drop(dropped * frame_bytes);
        to_drop -= dropped;
        const std::size_t got =
            std::min<std::uint64_t>({wanted, queue.size() / frame_bytes, output_end - position});
        queue.take(into.first(got * frame_bytes));
        position += got;
        return got;
    }
    // Stands at sample_frame, with nothing queued before it.
    void stand_at(std::uint64_t sample_frame)
    {
        position = sample_frame;
        to_drop = 0;
    }
    // Drops what is queued, and the end a seek set.
    void clear()
    {
        output_end = UINT64_MAX;
        queue.clear();
    }
};

}  // namespace mpa_internal
