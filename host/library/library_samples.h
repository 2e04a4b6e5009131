// The library's sample types: the public choice, the host's format of it, and the buffers that
// fit each.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "library_stream.h"
#include "pcm_format.h"

namespace mpa_internal {

using namespace mpa_host;

// The public type of a buffer's samples.
template <typename Sample>
constexpr SampleType type_of =
    std::is_same_v<Sample, float> ? SampleType::float32 : SampleType::int16;

constexpr SampleFormat sample_format(SampleType samples)
{
    return samples == SampleType::float32 ? SampleFormat::float32 : SampleFormat::int16;
}

// A stream decodes the type its options chose, and only that one.
inline void expect_samples(SampleType opened, SampleType asked)
{
    const auto named = [](SampleType samples) -> std::string {
        return samples == SampleType::float32 ? "float samples" : "16-bit samples";
    };
    if (asked != opened)
        throw Error(MPA_ERROR_ARGUMENT, "the stream was opened for " + named(opened) +
                                            ": a read of " + named(asked) +
                                            " is refused (the options choose the sample type)");
}

}  // namespace mpa_internal
