// The add-on's float samples (1.0 full scale, unclipped) in the formats an output holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcm_format.h"

namespace mpa_host {

enum class Dither { none, tpdf };

// How a float becomes an integer sample: to nearest (halves away from zero), or cut toward
// zero as the add-on cuts its own 16-bit samples, which that gives back bit for bit.
enum class Rounding { nearest, truncated };

class SampleConverter {
public:
    // float32 passes the samples through; the integer formats round them as rounding says.
    // Dither applies to the integer formats alone, before rounding to nearest (the caller
    // asks for no dither with truncation). Each converter starts its dither from the same
    // seed, so that a stream converts to the same bytes every time.
    SampleConverter(SampleFormat target, Dither dither, Rounding rounding = Rounding::nearest);

    // Appends the samples, given as the native floats the add-on writes, to out as
    // little-endian samples of the target format.
    void convert(std::span<const std::uint8_t> floats, std::vector<std::uint8_t>& out);
    // Writes them at out, which holds their bytes in the target format.
    void convert(std::span<const std::uint8_t> floats, std::uint8_t* out);

private:
    template <SampleFormat TARGET>
    void convert_as(std::span<const std::uint8_t> floats, std::uint8_t* at);
    std::int64_t integer_sample(float sample);
    double dither_offset();

    SampleFormat target;
    Dither dither;
    Rounding rounding;
    double full_scale;  // of the integer formats: 2 to the power of their bits less one
    std::uint64_t random_state;
};

}  // namespace mpa_host
