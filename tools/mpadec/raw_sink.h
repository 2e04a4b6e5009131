// Raw interleaved little-endian PCM, as it comes.
#pragma once

#include "output_file.h"
#include "pcm_sink.h"

class RawSink final : public mpa_host::PcmSink {
public:
    RawSink(OutputFile file, const mpa_host::PcmFormat& format);
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override;

private:
    // Called inside the catch blocks of write and finish. It never returns, so finish does not
    // reach its close after a failed flush.
    [[noreturn]] void keep_what_was_written(const mpa_host::OutputError& failure);

    OutputFile file;
    mpa_host::PcmFormat format;
};
