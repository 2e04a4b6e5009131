// Raw interleaved little-endian PCM, as it comes.
#pragma once

#include "output_file.h"
#include "pcm_sink.h"

class RawSink final : public PcmSink {
public:
    RawSink(OutputFile file, const PcmFormat& format);
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override;

private:
    [[noreturn]] void keep_what_was_written(const OutputError& failure);

    OutputFile file;
    PcmFormat format;
};
