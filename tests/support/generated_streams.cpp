/*
 * Computes one sample of a test signal by summing the channel's sine tones and fading both ends.
 */
#include "generated_streams.h"

int16_t generated_sample(const GeneratedStream& stream, int channel, int64_t n)
{
    const double t = static_cast<double>(n) / stream.rate;
    double value = 0;
    for (const Tone& tone : stream.tones[channel])
        value += tone.amplitude * std::sin(2 * std::numbers::pi * tone.hz * t);
    // At 8000 Hz the fade spans 160 samples, and sample 80 is scaled by 0.5.
    const double fade_samples = 0.02 * stream.rate;
    const double edge = static_cast<double>(std::min(n, stream.samples() - 1 - n));
    if (edge < fade_samples)
        value *= 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade_samples);
    return static_cast<int16_t>(std::lround(value));
}
