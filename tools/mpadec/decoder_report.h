// How mpadec words what the decoders say about an input: their lines, dated by frame when
// asked to, and the count of damaged frames at the end.
#pragma once

#include <string>
#include <string_view>

#include "damage_tally.h"
#include "frame_tracker.h"

// Without verbose, only the lines that say something about the stream's health are shown.
bool shown_decoder_line(const AttributedLine& line, bool verbose);

// "song.mp3: Can't step back 461!", or verbose "song.mp3: frame 212 (5.538 s): Can't ...".
std::string decoder_line_text(const std::string& input_name, const AttributedLine& line,
                              std::string_view text, bool verbose);

// "2 damaged frames, the first at 0.624 s (byte 4992)"; damage.frames must not be 0.
std::string damage_summary(const DamageTally& damage);
