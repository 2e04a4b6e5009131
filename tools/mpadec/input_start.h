// The first bytes of an input, kept as they pass on their way to the frame scanner, to say what
// an input that holds no MPEG audio is instead.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "byte_source.h"

class StartKeepingSource final : public mpa_host::ByteSource {
public:
    explicit StartKeepingSource(mpa_host::ByteSource& source) : source(source) {}
    std::size_t read(std::span<std::uint8_t> into) override;

    // Why decoding or describing the input failed: the error as it came, or what the input is
    // when its start shows it (a WAV file of PCM).
    std::string explain(const std::string& error) const;

private:
    mpa_host::ByteSource& source;
    std::vector<std::uint8_t> start;
};
