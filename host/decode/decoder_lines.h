// What the add-on's and the engine's diagnostic lines say. The add-on writes its lines on
// standard output and the engine on standard error, one line per event, as hosts have always
// read them; this sorts them for a host that shows only what matters to its user.
#pragma once

#include <string_view>

// Lines that hosts act on by their text.
// The add-on's announcement of the format of the stream it decodes.
inline constexpr std::string_view FORMAT_ANNOUNCEMENT = "AudioDecoder::SetInputFormat: channels ";
// The engine refusing a frame whose main data begins before what it holds.
inline constexpr std::string_view REFUSED_STEP_BACK = "Can't step back ";
// The add-on's word whenever the chunk source ends, or fails.
inline constexpr std::string_view SOURCE_ENDED = "AudioDecoder: GetNextChunk failed";

enum class DecoderLine {
    chatter,     // the add-on's account of its own steps, nothing about the stream
    damage,      // a fault in the frame being decoded, which it survives, clamped or resynced
    frame_lost,  // a fault that ends the frame being decoded: its PCM, or the rest of it, is lost
    other,       // anything else (a host's misuse, memory running out): worth showing
};

DecoderLine classify_decoder_line(std::string_view line);

constexpr bool is_damage(DecoderLine kind)
{
    return kind == DecoderLine::damage || kind == DecoderLine::frame_lost;
}
