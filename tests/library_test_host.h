// Reading streams through the public library, whole or after a seek.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "addon_test_host.h"
#include "mpeg_audio.hpp"

using Samples = std::vector<std::int16_t>;

inline mpeg_audio::Options library_options(bool gapless = true)
{
    mpeg_audio::Options options;
    options.gapless = gapless;
    options.addon = MPA_ADDON_PATH;
    return options;
}

// Reads up to frames sample frames (all that is left by default), in reads of read_size
// samples.
inline Samples read_samples(mpeg_audio::Stream& stream, std::size_t frames = SIZE_MAX,
                            std::size_t read_size = 4096)
{
    Samples out;
    const auto channels = static_cast<std::size_t>(stream.channels());
    Samples block(read_size - read_size % channels);
    while (out.size() / channels < frames) {
        const std::size_t room = std::min(block.size(), (frames - out.size() / channels) * channels);
        const std::size_t got = stream.read(std::span(block).first(room));
        if (got == 0)
            break;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return out;
}

inline Samples as_samples(const Bytes& pcm)
{
    Samples samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}
