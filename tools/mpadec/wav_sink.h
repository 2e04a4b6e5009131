// A WAV file of PCM in any sample format. Where the output can seek, its sizes are brought up
// to date as it is written, every header_interval of wall time, and once the data is complete,
// so that a run ended part-way (killed, a failed write, a full disk) leaves a file that reads
// up to about where it ended; elsewhere (a pipe) the header says the sizes are unknown. A file
// known beforehand to pass what 32-bit sizes hold is written as RF64; one that passes it
// unforeseen has its sizes marked unknown.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "output_file.h"
#include "pcm_sink.h"
#include "wav_header.h"

struct WavSettings {
    using Clock = std::chrono::steady_clock;
    // The sample frames the data will hold, where known before writing.
    std::optional<std::uint64_t> expected_frames;
    Clock::duration header_interval = std::chrono::seconds(1);
    // What the 32-bit size fields hold; only tests make it smaller.
    std::uint64_t size_limit = UNKNOWN_WAV_SIZE;
};

class WavSink final : public mpa_host::PcmSink {
public:
    using Clock = WavSettings::Clock;

    WavSink(OutputFile file, const mpa_host::PcmFormat& format, const WavSettings& settings = {});
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override;

private:
    // Counts data_bytes of PCM in the header; they must have reached the file.
    void write_sizes(std::uint64_t data_bytes);
    [[noreturn]] void keep_what_was_written(const mpa_host::OutputError& failure);

    OutputFile file;
    mpa_host::PcmFormat format;
    WavSettings settings;
    WavLayout layout;
    std::uint64_t header_size;
    Clock::time_point next_header_update;
    std::uint64_t data_size = 0;
};
