// --info for one input: what the stream is, read without decoding.
#pragma once

#include <string>

#include "frame_scanner.h"

// The text, or with json the JSON line, that describes the input; throws HostError when the
// input cannot be read or holds no stream. What the scanner passes over goes to notice.
std::string describe(const std::string& input, bool json, ScanNotice notice);
