// How mpadec words what the decoders say about an input: their lines, dated by frame when
// asked to, and the count of damaged frames at the end.
#pragma once

#include <optional>
#include <string>

#include "mpeg_audio.hpp"

// "song.mp3: Can't step back 461!", or verbose "song.mp3: frame 212 (5.538 s): Can't ...".
// Without verbose, only the lines about the stream's health are shown: none of the format.
std::optional<std::string> shown_decoder_line(const std::string& input_name,
                                              const mpeg_audio::Diagnostic& said, bool verbose);

// "2 damaged frames, the first at 0.624 s (byte 4992)"; damage.frames must not be 0.
std::string damage_summary(const mpeg_audio::Damage& damage);
