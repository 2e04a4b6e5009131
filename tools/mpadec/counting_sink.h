// A PCM sink that tells how much audio has gone through it, for the progress line's speed.
#pragma once

#include <functional>
#include <memory>

#include "pcm_sink.h"

class CountingSink final : public mpa_host::PcmSink {
public:
    CountingSink(std::unique_ptr<mpa_host::PcmSink> sink, const mpa_host::PcmFormat& format,
                 std::function<void(double)> on_seconds)
        : sink(std::move(sink)),
          bytes_per_second(static_cast<double>(frame_bytes(format)) * format.frame_rate),
          on_seconds(std::move(on_seconds))
    {
    }
    void write(std::span<const std::uint8_t> pcm) override
    {
        sink->write(pcm);
        on_seconds(static_cast<double>(pcm.size()) / bytes_per_second);
    }
    void finish() override { sink->finish(); }

private:
    std::unique_ptr<mpa_host::PcmSink> sink;
    double bytes_per_second;
    std::function<void(double)> on_seconds;
};
