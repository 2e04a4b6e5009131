// Decoding as mpadec does, through the library's one data path, into memory: tags, VBR header
// frames, gapless trimming, short streams and format changes included.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "frame_scanner.h"
#include "library_test_host.h"

struct PipelineResult {
    std::optional<mpa_host::PcmFormat> format;  // the first PCM came in it
    Bytes pcm;
    bool finished = false;  // the PCM decoded before an error was all delivered
    std::optional<std::string> error;
    std::vector<std::string> notices;  // the frame scanner's
};

PipelineResult
decode_through_pipeline(const Bytes& stream, bool gapless = true,
                        mpeg_audio::Rounding rounding = mpeg_audio::Rounding::nearest);

// The first frames of a stream file, as a stream of their own.
Bytes first_frames(const Bytes& stream, int count);
