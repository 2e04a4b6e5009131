// The add-on's float samples (1.0 full scale, unclipped) in the formats an output holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcm_format.h"

enum class Dither { none, tpdf };

class SampleConverter {
public:
    // float32 passes the samples through; the integer formats round them. Dither applies
    // to the integer formats alone. Each converter starts its dither from the same seed, so
    // that a stream converts to the same bytes every time.
    SampleConverter(SampleFormat target, Dither dither);

    // Appends the samples, given as the native floats the add-on writes, to out as
    // little-endian samples of the target format.
    void convert(std::span<const std::uint8_t> floats, std::vector<std::uint8_t>& out);

private:
    template <SampleFormat TARGET>
    void convert_as(std::span<const std::uint8_t> floats, std::uint8_t* at);
    std::int64_t integer_sample(float sample);
    double dither_offset();

    SampleFormat target;
    Dither dither;
    double full_scale;  // of the integer formats: 2 to the power of their bits less one
    std::uint64_t random_state;
};
