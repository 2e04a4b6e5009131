// Raw interleaved 16-bit little-endian PCM, as decoded.
#pragma once

#include "output_file.h"
#include "pcm_sink.h"

class RawSink final : public PcmSink {
public:
    explicit RawSink(const std::filesystem::path& path) : file(path) {}
    void write(std::span<const std::uint8_t> pcm) override { file.write(pcm); }
    void finish() override { file.close(); }

private:
    OutputFile file;
};
