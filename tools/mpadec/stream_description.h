// How --info names the facts of a stream, shared by the text and the JSON forms.
#pragma once

#include <string>

#include "stream_info.h"

std::string version_name(MpegVersion version);
std::string mode_name(int mode);
std::string vbr_header_name(VbrHeaderKind kind);
