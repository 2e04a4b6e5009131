// Raw interleaved 16-bit little-endian PCM, as decoded.
#pragma once

#include <utility>

#include "output_file.h"
#include "pcm_sink.h"

// Keeps no header and no running size, so finish has nothing to patch and only closes the file.
class RawSink final : public PcmSink {
public:
    explicit RawSink(OutputFile file) : file(std::move(file)) {}
    void write(std::span<const std::uint8_t> pcm) override { file.write(pcm); }
    void finish() override { file.close(); }

private:
    OutputFile file;
};
