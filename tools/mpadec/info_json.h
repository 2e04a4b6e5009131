// --info --json: one JSON object per input, on a line of its own.
#pragma once

#include <string>

#include "mpeg_audio.hpp"
#include "reader_notes.h"
#include "tag_text.h"

std::string info_json(const std::string& input, const mpeg_audio::Facts& facts, const TagText& tags,
                      const ReaderNotes& notes);
// For an input that could not be read: its name and why.
std::string info_json_error(const std::string& input, const std::string& error);
