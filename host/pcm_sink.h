// Where decoded PCM goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "pcm_format.h"

class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual void write(std::span<const std::uint8_t> pcm) = 0;
    // Completes the output; without it the output is left unfinished.
    virtual void finish() = 0;
};

// A WAV file for a path ending in .wav, raw PCM for any other.
std::unique_ptr<PcmSink> open_pcm_sink(const std::filesystem::path& path, const PcmFormat& format);
