/*
 * Converts interleaved float bytes from the stream's channel count to the output's, frame by
 * frame. mix() hands matching input straight back and otherwise rebuilds one reused buffer,
 * duplicating mono or reducing two channels to one as the pick says.
 */
#include "channel_mixer.h"

#include <cstring>

namespace mpa_host {

namespace {

float sample_at(std::span<const std::uint8_t> floats, std::size_t index)
{
    float sample;
    // memcpy reads the float because a byte span promises no float alignment; index counts floats,
    // not bytes.
    std::memcpy(&sample, floats.data() + index * sizeof sample, sizeof sample);
    return sample;
}

void put_sample(std::uint8_t* at, std::size_t index, float sample)
{
    std::memcpy(at + index * sizeof sample, &sample, sizeof sample);
}

}  // namespace

ChannelMixer::ChannelMixer(int output_channels, ChannelPick pick)
    : channels_out(output_channels),
      pick(pick)
{
}

std::span<const std::uint8_t> ChannelMixer::mix(std::span<const std::uint8_t> floats, int channels)
{
    // Nothing is copied here, so the result lives only as long as the caller's input.
    if (channels == channels_out)
        return floats;
    const std::size_t frames = floats.size() / (sizeof(float) * static_cast<std::size_t>(channels));
    // 4608 bytes of stereo are 576 frames, so a mono output needs 2304 bytes.
    mixed.resize(frames * sizeof(float) * static_cast<std::size_t>(channels_out));
    std::uint8_t* const out = mixed.data();
    for (std::size_t i = 0; i < frames; i++) {
        if (channels == 1) {
            const float sample = sample_at(floats, i);
            put_sample(out, 2 * i, sample);
            put_sample(out, 2 * i + 1, sample);
            continue;
        }
        const float left = sample_at(floats, 2 * i);
        const float right = sample_at(floats, 2 * i + 1);
        // The mean of two floats is exact in a double, and rounded once to a float.
        const double mean = 0.5 * (static_cast<double>(left) + static_cast<double>(right));
        const float sample = pick == ChannelPick::left    ? left
                             : pick == ChannelPick::right ? right
                                                          : static_cast<float>(mean);
        put_sample(out, i, sample);
    }
    return mixed;
}

}  // namespace mpa_host
