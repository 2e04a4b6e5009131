#include "frame_tracker.h"

void FrameTracker::begin_frame()
{
    // Past the chunk's frames only the silent ones that pad a short stream are left.
    if (next_in_chunk < chunk.size())
        last_begun = chunk[next_in_chunk++];
    decoding = last_begun;
}

void FrameTracker::chunk_taken(std::span<const FramePlace> frames)
{
    chunk.assign(frames.begin(), frames.end());
    next_in_chunk = 0;
    begin_frame();
}

void FrameTracker::source_ended()
{
    source_dry = true;
}

void FrameTracker::input_format_set()
{
    pcm_waiting = decoding.has_value();
    decoding.reset();
    source_dry = false;
}

void FrameTracker::decode_returned()
{
    if (pcm_waiting)
        pcm_waiting = false;
    else if (!decoding && !source_dry)
        begin_frame();
    decoding.reset();
    source_dry = false;
}

AttributedLine FrameTracker::take_line(std::string_view line)
{
    const DecoderLine kind = classify_decoder_line(line);
    // Only the damage lines come from inside a frame's decoding; the others, such as
    // SetInputFormat's account of the frame it decoded, come after it.
    if (!is_damage(kind))
        return {kind, last_begun};
    if (!decoding)
        begin_frame();
    const AttributedLine attributed{kind, decoding};
    if (kind == DecoderLine::frame_lost)
        decoding.reset();
    return attributed;
}

void FrameTracker::count_damage(const AttributedLine& line)
{
    if (!is_damage(line.kind) || !line.frame || line.frame->index == last_damaged)
        return;
    last_damaged = line.frame->index;
    damaged.add(StreamPlace{static_cast<double>(line.frame->start_time) / 1e6, line.frame->offset});
}
