// --info for one input: what the stream is, read without decoding.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "frame_scanner.h"

struct Description {
    std::string text;                    // for a person, or with json the JSON line
    std::optional<std::string> failure;  // why decoding would fail, as decoding would say it
};

// Throws HostError when the input cannot be read or holds no stream. Gapless, the duration is
// that of the trimmed output. What the frame reader passes over goes to notice. A file is
// opened with the add-on image at addon, and nothing decoded.
Description describe(const std::string& input, bool json, bool gapless,
                     const std::filesystem::path& addon, mpa_host::ScanNotice notice);
