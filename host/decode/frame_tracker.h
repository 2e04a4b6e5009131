// Which of the stream's frames the add-on is decoding when it or the engine writes a line, and
// which frames were damaged. The lines come while the add-on decodes, in the thread that called
// it, with nothing to say which frame they are about; but what the add-on does is known:
// - it takes a chunk only when the engine holds no whole frame, and decodes the chunk's first
//   frame at once; the chunk's other frames it decodes later, one by one, from what it holds;
// - SetInputFormat decodes one frame; that frame's PCM waits in the add-on for the first Decode;
// - given a buffer of exactly one frame's PCM, each Decode decodes frames until one of them
//   fills the buffer. A frame that yields all its PCM always fills it, so it is the call's last;
//   a frame that yields less (its decoding given up, which the engine says) is followed by
//   another in the same call, unless the source ends.
// So a frame's decoding ends at a line that gives it up, at the end of a call, or where the
// next chunk is taken, and the next frame begins where the one before ended: at the first line
// after, or silently, which the end of a call shows.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "chunk_source.h"
#include "damage_tally.h"
#include "decoder_lines.h"

struct AttributedLine {
    DecoderLine kind;
    std::optional<FramePlace> frame;  // nothing before the first chunk
};

class FrameTracker {
public:
    // The add-on took a chunk of these frames (the span may end with the call).
    void chunk_taken(std::span<const FramePlace> frames);
    // The add-on asked for a chunk and the source had none left.
    void source_ended();
    void input_format_set();
    // Decode returned, the add-on's buffer one frame's PCM.
    void decode_returned();

    // A line the add-on or the engine has just written.
    AttributedLine take_line(std::string_view line);
    // Counts the frame of a damage line as damaged, once however many lines it has; a line
    // whose damage only a seek's warm-up causes is not counted.
    void count_damage(const AttributedLine& line);

    // The frames counted as damaged.
    const DamageTally& damage() const { return damaged; }

private:
    void begin_frame();

    std::vector<FramePlace> chunk;  // the frames of the last chunk taken
    std::size_t next_in_chunk = 0;
    std::optional<FramePlace> decoding;  // the frame whose decoding has not been seen to end
    std::optional<FramePlace> last_begun;
    bool pcm_waiting = false;  // the frame SetInputFormat decoded: its PCM fills the first Decode
    bool source_dry = false;   // since the last call returned
    std::optional<std::uint64_t> last_damaged;
    DamageTally damaged;
};
