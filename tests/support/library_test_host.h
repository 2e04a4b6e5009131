// Reading streams through the public library, whole or after a seek.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "addon_test_host.h"
#include "mpeg_audio.hpp"

using Samples = std::vector<std::int16_t>;
using FloatSamples = std::vector<float>;

mpeg_audio::Options library_options(bool gapless = true,
                                    mpeg_audio::SampleType samples = mpeg_audio::SampleType::int16);

// Reads up to frames sample frames into out through block, in reads of block's size; out
// holds what was read also when a read throws.
template <typename Sample>
void read_samples_into(mpeg_audio::Stream& stream, std::vector<Sample>& out,
                       std::vector<Sample>& block, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(stream.channels());
    while (out.size() / channels < frames) {
        const std::size_t room =
            std::min(block.size(), (frames - out.size() / channels) * channels);
        const std::size_t got = stream.read(std::span(block).first(room));
        if (got == 0)
            break;
        out.insert(out.end(), block.begin(),
                   block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
}

// The same, all that is left by default, in reads of read_size samples.
template <typename Sample = std::int16_t>
std::vector<Sample> read_samples(mpeg_audio::Stream& stream, std::size_t frames = SIZE_MAX,
                                 std::size_t read_size = 4096)
{
    std::vector<Sample> out;
    const auto channels = static_cast<std::size_t>(stream.channels());
    std::vector<Sample> block(read_size - read_size % channels);
    read_samples_into(stream, out, block, frames);
    return out;
}

// Bit for bit: a float's sign of zero counts too.
template <typename Sample>
bool same_bits(const std::vector<Sample>& a, const std::vector<Sample>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Sample)) == 0);
}

Samples as_samples(const Bytes& pcm);
