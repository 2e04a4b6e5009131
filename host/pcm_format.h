// The shape of the decoded PCM: interleaved little-endian samples, 16-bit signed ones unless a
// decoder is asked for floats (the sinks write 16-bit samples).
#pragma once

#include <cstddef>
#include <cstdint>

struct PcmFormat {
    std::int32_t frame_rate;  // Hz
    std::int32_t channels;
};

// 16-bit signed samples, or 32-bit floats at 1.0 for full scale.
enum class SampleType { int16, float32 };

constexpr std::size_t sample_bytes(SampleType type)
{
    return type == SampleType::float32 ? 4 : 2;
}
