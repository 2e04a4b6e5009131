// Where decoded PCM goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "output_file.h"
#include "pcm_format.h"

class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual void write(std::span<const std::uint8_t> pcm) = 0;
    // Completes the output; without it the output is left unfinished.
    virtual void finish() = 0;
};

enum class PcmFileFormat { wav, raw };

// A sink that writes PCM of format, as it comes, to file. expected_frames, the sample frames
// the PCM will hold where that is known before writing, lets a WAV file that will pass 4 GiB
// be written as RF64.
std::unique_ptr<PcmSink> open_pcm_sink(OutputFile file, PcmFileFormat kind, const PcmFormat& format,
                                       std::optional<std::uint64_t> expected_frames = {});
