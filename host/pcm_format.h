// The shape of the decoded PCM: interleaved 16-bit signed little-endian samples.
#pragma once

#include <cstdint>

struct PcmFormat {
    std::int32_t frame_rate;  // Hz
    std::int32_t channels;
};
