/*
 * Groups frames into chunks while staying one group ahead, so that next() can tell whether the
 * group it hands out is the last and must absorb a short remainder. Frames flow from the source
 * through read_frame() and add_frame() into the group ahead, which next() swaps out. A format
 * change parks the new frame until next_part() is called, and a source error is kept until the
 * frames before it are delivered.
 */
#include "chunker.h"

#include <algorithm>

#include "crc_check.h"

namespace mpa_host {

Chunker::Chunker(FrameSource& frames, ShortStream short_stream, Parts parts,
                 const ChunkerStart& start)
    : frames(frames),
      short_stream(short_stream),
      parts(parts),
      frames_read(start.frame),
      clock_samples(static_cast<int64>(start.samples)),
      clock_rate(start.sample_rate)
{
}

bigtime_t Chunker::elapsed() const
{
    // Dividing the running total keeps rounding from piling up: at 44100 Hz, three frames of 1152
    // samples give 78367 microseconds, where three times the truncated 26122 gives 78366.
    return clock_rate == 0 ? clock_base : clock_base + clock_samples * 1000000 / clock_rate;
}

void Chunker::advance_clock(const FrameHeader& header)
{
    if (header.sample_rate != clock_rate) {
        // The base must be taken first, since elapsed() reads the old count and rate.
        clock_base = elapsed();
        clock_samples = 0;
        clock_rate = header.sample_rate;
    }
    clock_samples += header.samples_per_frame;
}

void Chunker::add_frame(Group& group, const FrameHeader& header,
                        std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    part_format = header;
    if (frames_read < CRC_VERDICT_FRAMES && header.crc && !crc_holds(bytes))
        failed_crc_words++;
    // Recorded before the bytes are appended and the clock advances, so size and time are those of
    // the frame's start.
    group.places.push_back({frames_read++, offset, elapsed(), group.bytes.size()});
    group.bytes.insert(group.bytes.end(), bytes.begin(), bytes.end());
    group.frames++;
    group.samples += static_cast<std::uint64_t>(header.samples_per_frame);
    advance_clock(header);
    std::copy_n(bytes.begin(), FRAME_HEADER_SIZE, last_header.begin());
    last_length = bytes.size();
}

bool Chunker::read_frame(Group& group)
{
    if (next_part_first) {
        // The frame that ended the part before starts this one, once next_part() begins it.
        if (part_format)
            return false;
        HeldFrame held = std::move(*next_part_first);
        next_part_first.reset();
        add_frame(group, held.header, held.bytes, held.offset);
        return true;
    }
    std::optional<Frame> frame;
    try {
        frame = frames.next();
    } catch (...) {
        scanner_error = std::current_exception();
        // Leave at once: GCC 12 at -O3 otherwise tests the failed call's return slot, which
        // it shares with frame, and takes garbage for a frame.
        return false;
    }
    if (!frame)
        return false;
    const bool new_part =
        parts == Parts::one_per_format && part_format && !same_stream(*part_format, frame->header);
    if (new_part) {
        // The held frame owns a copy of its bytes, as it is added only after next_part().
        next_part_first = HeldFrame{
            frame->header, std::vector<std::uint8_t>(frame->bytes.begin(), frame->bytes.end()),
            frame->offset};
        return false;
    }
    add_frame(group, frame->header, frame->bytes, frame->offset);
    return true;
}

void Chunker::read_group(Group& group)
{
    group.bytes.clear();
    group.places.clear();
    group.samples = 0;
    group.frames = 0;
    group.start_time = elapsed();
    while (group.frames < FRAMES_PER_CHUNK && !scanner_error && read_frame(group)) {
    }
}

void Chunker::pad(Group& group) const
{
    for (; group.frames < FRAMES_PER_CHUNK; group.frames++) {
        // Padding leaves places, samples and the clock alone, so silent frames never count as the
        // stream's own.
        const std::size_t start = group.bytes.size();
        group.bytes.insert(group.bytes.end(), last_header.begin(), last_header.end());
        group.bytes.resize(start + last_length, 0);
        // A protected silent frame gets the CRC word of its silence, which a check passes.
        const auto frame = std::span(group.bytes).subspan(start);
        if (const auto word = crc_word(frame); word && (frame[1] & 0x1) == 0) {
            frame[4] = static_cast<std::uint8_t>(*word >> 8);
            frame[5] = static_cast<std::uint8_t>(*word & 0xFF);
        }
    }
}

void Chunker::start()
{
    if (!started) {
        started = true;
        read_group(ahead);
    }
}

bool Chunker::crc_words_wrong()
{
    start();
    // A stream with fewer frames than the verdict needs cannot reach this count, so it yields
    // false.
    return failed_crc_words == CRC_VERDICT_FRAMES;
}

std::optional<Chunk> Chunker::next()
{
    start();
    if (ahead.frames == 0) {
        if (scanner_error)
            std::rethrow_exception(scanner_error);
        return std::nullopt;
    }

    // The swap reuses both groups' buffers, which is why a returned chunk lasts only until the
    // next call.
    std::swap(out, ahead);
    read_group(ahead);
    // Fewer than a chunk's worth of frames are left: they end the part inside this chunk.
    if (ahead.frames < FRAMES_PER_CHUNK) {
        for (FramePlace place : ahead.places) {
            // Positions were relative to the group ahead, so they shift by the bytes already in
            // out, before the append below. Seven frames thus leave as chunks of three and four.
            place.in_chunk += out.bytes.size();
            out.places.push_back(place);
        }
        out.bytes.insert(out.bytes.end(), ahead.bytes.begin(), ahead.bytes.end());
        out.samples += ahead.samples;
        out.frames += ahead.frames;
        // Marks the remainder as consumed: the following next() ends the part or rethrows the
        // stored error, and next_part() may proceed.
        ahead.frames = 0;
        if (short_stream == ShortStream::padded)
            pad(out);
    }
    samples_out += out.samples;
    // Within a part every frame decodes to as much PCM, but where the channel count changes.
    const std::size_t frame_samples =
        parts == Parts::one_per_format ? static_cast<std::size_t>(part_format->samples_per_frame) *
                                             static_cast<std::size_t>(part_format->channels)
                                       : 0;
    return Chunk{out.bytes, out.start_time, out.places, frame_samples};
}

std::optional<FrameHeader> Chunker::next_part()
{
    if (!next_part_first || ahead.frames > 0)
        return std::nullopt;
    // Clearing both lets the next read release the held frame; the clock and frame numbers run on
    // across parts.
    started = false;
    part_format.reset();
    return next_part_first->header;
}

}  // namespace mpa_host
