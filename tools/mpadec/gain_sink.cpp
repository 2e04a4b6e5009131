/*
 * Scales float samples into a reused buffer, as the input is read-only.
 */
#include "gain_sink.h"

#include <cmath>
#include <cstring>

using namespace mpa_host;

float gain_factor(double decibels)
{
    // 20 dB gives 10, -20 dB 0.1.
    return static_cast<float>(std::pow(10.0, decibels / 20));
}

void GainSink::write(std::span<const std::uint8_t> floats)
{
    scaled.resize(floats.size());
    for (std::size_t at = 0; at + sizeof(float) <= floats.size(); at += sizeof(float)) {
        float sample;
        // Copied bytewise because the span need not be aligned for float.
        std::memcpy(&sample, floats.data() + at, sizeof sample);
        sample *= factor;
        std::memcpy(scaled.data() + at, &sample, sizeof sample);
    }
    sink->write(scaled);
}
