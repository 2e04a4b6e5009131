/*
 * Groups frames into chunks while staying one group ahead of the caller, because only the
 * following group tells whether the current one is the last. Each call to next swaps the group
 * read ahead into out, whose bytes the returned chunk points to, and refills ahead. The clock
 * moves with each frame read, so a group takes its start time before its first frame.
 */
#include "chunker.h"

#include <algorithm>

Chunker::Chunker(FrameSource& frames, ShortStream short_stream)
    : frames(frames), short_stream(short_stream)
{
}

bigtime_t Chunker::elapsed() const
{
    // Dividing the running total keeps rounding from adding up: 3456 samples at 44100 Hz give
    // 78367 microseconds. A rate of 0 means no frame was read yet.
    return clock_rate == 0 ? clock_base : clock_base + clock_samples * 1000000 / clock_rate;
}

void Chunker::advance_clock(const FrameHeader& header)
{
    if (header.sample_rate != clock_rate) {
        // Must come first: elapsed still needs the old rate and count.
        clock_base = elapsed();
        clock_samples = 0;
        clock_rate = header.sample_rate;
    }
    clock_samples += header.samples_per_frame;
}

void Chunker::read_group(Group& group)
{
    group.bytes.clear();
    group.frames = 0;
    group.start_time = elapsed();
    while (group.frames < FRAMES_PER_CHUNK && !scanner_error) {
        std::optional<Frame> frame;
        try {
            frame = frames.next();
        } catch (...) {
            scanner_error = std::current_exception();
            // Leave at once: GCC 12 at -O3 otherwise tests the failed call's return slot, which
            // it shares with frame, and takes garbage for a frame.
            return;
        }
        if (!frame)
            return;
        group.bytes.insert(group.bytes.end(), frame->bytes.begin(), frame->bytes.end());
        group.frames++;
        advance_clock(frame->header);
        std::copy_n(frame->bytes.begin(), FRAME_HEADER_SIZE, last_header.begin());
        last_length = frame->bytes.size();
    }
}

void Chunker::pad(Group& group) const
{
    for (; group.frames < FRAMES_PER_CHUNK; group.frames++) {
        group.bytes.insert(group.bytes.end(), last_header.begin(), last_header.end());
        group.bytes.resize(group.bytes.size() + last_length - FRAME_HEADER_SIZE, 0);
    }
}

std::optional<Chunk> Chunker::next()
{
    if (!started) {
        started = true;
        read_group(ahead);
    }
    if (ahead.frames == 0) {
        if (scanner_error)
            std::rethrow_exception(scanner_error);
        return std::nullopt;
    }

    std::swap(out, ahead);
    // Seven frames give chunks of three and four: the lone seventh joins the second chunk here.
    read_group(ahead);
    // Fewer than a chunk's worth of frames are left: they end the stream inside this chunk.
    if (ahead.frames < FRAMES_PER_CHUNK) {
        out.bytes.insert(out.bytes.end(), ahead.bytes.begin(), ahead.bytes.end());
        out.frames += ahead.frames;
        // Makes the following call report the end, or the stored error.
        ahead.frames = 0;
        if (short_stream == ShortStream::padded)
            pad(out);
    }
    return Chunk{out.bytes, out.start_time};
}
