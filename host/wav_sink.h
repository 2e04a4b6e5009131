// A 16-bit PCM WAV file. Where the output can seek, its sizes are brought up to date as it is
// written, every header_interval of wall time, and once the data is complete, so that a run
// ended part-way (killed, a failed write, a full disk) leaves a file that reads up to about
// where it ended; elsewhere (a pipe) the header says the sizes are unknown.
#pragma once

#include <chrono>
#include <cstdint>

#include "output_file.h"
#include "pcm_sink.h"

class WavSink final : public PcmSink {
public:
    using Clock = std::chrono::steady_clock;

    WavSink(OutputFile file, const PcmFormat& format,
            Clock::duration header_interval = std::chrono::seconds(1));
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override;

private:
    // Counts data_bytes of PCM in the header; they must have reached the file.
    void write_sizes(std::uint64_t data_bytes);
    [[noreturn]] void keep_what_was_written(const OutputError& failure);

    OutputFile file;
    PcmFormat format;
    Clock::duration header_interval;
    Clock::time_point next_header_update;
    std::uint64_t data_size = 0;
};
