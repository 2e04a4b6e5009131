// The public facts of what the frame reader has learnt of a stream, but for its lengths, which
// depend on how far it has been read and decoded.
#pragma once

#include "mpeg_audio.hpp"
#include "stream_info.h"

mpeg_audio::Facts facts_of(const StreamInfo& info);
