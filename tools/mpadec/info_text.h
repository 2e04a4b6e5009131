// --info: what a stream is, as lines for a person.
#pragma once

#include <string>

#include "mpeg_audio.hpp"
#include "tag_text.h"

std::string info_text(const std::string& input, const mpeg_audio::Facts& facts,
                      const TagText& tags);
