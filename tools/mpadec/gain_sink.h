// A level change on the decoded floats, before they are converted to the output's samples: the
// gain --gain and --replay-gain ask for.
#pragma once

#include <memory>
#include <vector>

#include "pcm_sink.h"

// A factor of 10^(dB / 20), in float as the samples are.
float gain_factor(double decibels);

class GainSink final : public mpa_host::PcmSink {
public:
    // Takes native floats, 1.0 full scale, and hands them on each times factor, unclipped.
    GainSink(std::unique_ptr<mpa_host::PcmSink> sink, float factor)
        : sink(std::move(sink)),
          factor(factor)
    {
    }
    void write(std::span<const std::uint8_t> floats) override;
    void finish() override { sink->finish(); }

private:
    std::unique_ptr<mpa_host::PcmSink> sink;
    float factor;
    std::vector<std::uint8_t> scaled;
};
