// --info for one input: what the stream is, read without decoding.
#pragma once

#include <string>

// The text, or with json the JSON line, that describes the input; throws HostError when the
// input cannot be read or holds no stream.
std::string describe(const std::string& input, bool json);
