// Where decoded PCM goes.
#pragma once

#include <cstdint>
#include <span>

#include "pcm_format.h"

namespace mpa_host {

class PcmSink {
public:
    virtual ~PcmSink() = default;
    virtual void write(std::span<const std::uint8_t> pcm) = 0;
    // Completes the output; without it the output is left unfinished.
    virtual void finish() = 0;
};

}  // namespace mpa_host
