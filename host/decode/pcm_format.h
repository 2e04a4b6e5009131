// The shape of PCM: interleaved little-endian samples of one format. The host's one name for a
// sample's type: the library's and the add-on's are turned into it where they come in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpa_host {

enum class SampleFormat {
    int16,    // signed, as the add-on decodes them by default
    int24,    // signed, in three bytes
    int32,    // signed
    float32,  // IEEE, 1.0 full scale, unclipped
};

constexpr std::size_t sample_bytes(SampleFormat format)
{
    switch (format) {
    case SampleFormat::int16:
        return 2;
    case SampleFormat::int24:
        return 3;
    case SampleFormat::int32:
    case SampleFormat::float32:
        return 4;
    }
    return 0;
}

struct PcmFormat {
    std::int32_t frame_rate;  // Hz
    std::int32_t channels;
    SampleFormat samples = SampleFormat::int16;
};

// The bytes of one sample frame: a sample of each channel.
constexpr std::size_t frame_bytes(const PcmFormat& format)
{
    return sample_bytes(format.samples) * static_cast<std::size_t>(format.channels);
}

}  // namespace mpa_host
