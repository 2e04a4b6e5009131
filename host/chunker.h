// Cuts a stream's frames into the chunks the add-on accepts: each starts at a frame header
// and holds at least three whole frames; the last frames of the stream join the last chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "chunk_source.h"
#include "frame_scanner.h"

class Chunker final : public ChunkSource {
public:
    explicit Chunker(FrameScanner& frames);
    std::optional<Chunk> next() override;

private:
    struct Group {
        std::vector<std::uint8_t> bytes;
        int frames = 0;
        bigtime_t start_time = 0;
    };
    void read_group(Group& group);
    bigtime_t elapsed() const;
    void advance_clock(const FrameHeader& header);

    FrameScanner& frames;
    Group out;
    Group ahead;
    bool started = false;
    // The clock counts samples at one sampling rate on top of the time before that rate.
    bigtime_t clock_base = 0;
    int64 clock_samples = 0;
    int clock_rate = 0;
};
