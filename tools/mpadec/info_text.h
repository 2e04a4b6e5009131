// --info: what a stream is, as lines for a person.
#pragma once

#include <string>

#include "stream_info.h"
#include "tag_text.h"

std::string info_text(const std::string& input, const StreamInfo& info, const TagText& tags);
