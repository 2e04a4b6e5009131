// A 16-bit PCM WAV file; its sizes are filled in once the data is complete.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "pcm_sink.h"

class WavSink final : public PcmSink {
public:
    WavSink(const std::filesystem::path& path, const PcmFormat& format);
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override;

private:
    OutputFile file;
    std::uint64_t data_size = 0;
};
