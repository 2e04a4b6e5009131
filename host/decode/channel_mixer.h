// A stream's decoded floats in the output's channel count, which holds for the whole output
// while the stream's may change: a mono frame in both channels of a stereo output, a stereo
// frame mixed down to the mean of its channels or one of them taken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace mpa_host {

enum class ChannelPick { mean, left, right };

class ChannelMixer {
public:
    // pick: what a mono output takes of two channels.
    ChannelMixer(int output_channels, ChannelPick pick);

    // The floats of sample frames of `channels` channels as the output's; valid until the
    // next call.
    std::span<const std::uint8_t> mix(std::span<const std::uint8_t> floats, int channels);

    int output_channels() const { return channels_out; }

private:
    int channels_out;
    ChannelPick pick;
    std::vector<std::uint8_t> mixed;
};

}  // namespace mpa_host
