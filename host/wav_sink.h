// A 16-bit PCM WAV file. Its sizes are filled in once the data is complete where the output can
// seek; elsewhere (a pipe) the header says the sizes are unknown.
#pragma once

#include <cstdint>

#include "output_file.h"
#include "pcm_sink.h"

class WavSink final : public PcmSink {
public:
    WavSink(OutputFile file, const PcmFormat& format);
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override;

private:
    OutputFile file;
    std::uint64_t data_size = 0;
};
