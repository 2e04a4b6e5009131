// Cuts a stream's frames into the chunks the add-on accepts: each starts at a frame header
// and holds at least three whole frames; the last frames of the stream join the last chunk.
// The add-on's sync check wants two whole frames and a third header in every chunk, so a
// stream of fewer than three frames passes it only when made up to three with silent frames
// (its last header over an all-zero body, which every layer decodes to silence); whoever asks
// for that cuts the output back to the stream's own samples.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "chunk_source.h"
#include "frame_source.h"

enum class ShortStream { as_is, padded };

// The add-on's sync check looks at three consecutive headers within one chunk.
constexpr int FRAMES_PER_CHUNK = 3;

class Chunker final : public ChunkSource {
public:
    explicit Chunker(FrameSource& frames, ShortStream short_stream = ShortStream::as_is);
    // The frame source's errors come after the chunks of every frame read before them.
    std::optional<Chunk> next() override;

private:
    struct Group {
        std::vector<std::uint8_t> bytes;
        int frames = 0;
        bigtime_t start_time = 0;
    };
    void read_group(Group& group);
    void pad(Group& group) const;
    bigtime_t elapsed() const;
    void advance_clock(const FrameHeader& header);

    FrameSource& frames;
    ShortStream short_stream;
    Group out;
    Group ahead;
    bool started = false;
    std::exception_ptr scanner_error;
    // The clock counts samples at one sampling rate on top of the time before that rate.
    bigtime_t clock_base = 0;
    int64 clock_samples = 0;
    int clock_rate = 0;
    std::array<std::uint8_t, FRAME_HEADER_SIZE> last_header{};
    std::size_t last_length = 0;
};
