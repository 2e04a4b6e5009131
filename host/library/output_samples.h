// The decoded floats as a library stream's reads deliver them: in the output's channel count,
// and made 16-bit where those are read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "channel_mixer.h"
#include "library_stream.h"
#include "sample_conversion.h"

namespace mpa_internal {

using namespace mpa_host;

class OutputSamples {
public:
    OutputSamples(int channels, const mpa_internal::Options& options);

    // The floats of sample frames of `channels` channels as the reads deliver them; valid
    // until the next call.
    std::span<const std::uint8_t> of(std::span<const std::uint8_t> floats, int channels);

private:
    ChannelMixer mixer;
    std::optional<SampleConverter> converter;  // nothing for floats
    std::vector<std::uint8_t> converted;
};

}  // namespace mpa_internal
