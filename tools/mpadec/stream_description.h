// How --info names the facts of a stream, shared by the text and the JSON forms.
#pragma once

#include <string>

#include "mpeg_audio.hpp"

std::string version_name(mpeg_audio::MpegVersion version);
std::string mode_name(mpeg_audio::ChannelMode mode);
std::string vbr_header_name(mpeg_audio::VbrHeaderKind kind);
// How long the output plays.
double duration_seconds(const mpeg_audio::Facts& facts);
