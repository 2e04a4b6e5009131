// Decoded PCM waiting for the reader: written at the back, taken from the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pcm_sink.h"

namespace mpa_host {

class PcmQueue final : public PcmSink {
public:
    void write(std::span<const std::uint8_t> pcm) override;
    void finish() override {}

    std::size_t size() const { return bytes.size() - front; }
    // Moves up to into.size() bytes from the front into into; returns how many.
    std::size_t take(std::span<std::uint8_t> into);
    void drop(std::size_t count);
    void clear();

private:
    std::vector<std::uint8_t> bytes;
    std::size_t front = 0;
};

}  // namespace mpa_host
