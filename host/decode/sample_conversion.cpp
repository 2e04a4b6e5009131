#include "sample_conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vector_paths.h"

namespace mpa_host {

namespace {

constexpr std::uint64_t DITHER_SEED = 0x6D70616465630A01;

void put_le(std::uint8_t* at, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; i++)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

SampleConverter::SampleConverter(SampleFormat target, Dither dither, Rounding rounding)
    : target(target),
      dither(dither),
      rounding(rounding),
      full_scale(std::ldexp(1.0, 8 * static_cast<int>(sample_bytes(target)) - 1)),
      random_state(DITHER_SEED)
{
}

// Two uniform values of one LSB each, summed: a triangular density over (-1, 1) LSB, which
// makes the rounding error's mean and power independent of the signal, so that a fade into
// silence ends in steady noise instead of distortion that follows the music. At 24 bits that
// noise lies about 141 dB below a full-scale sine, well under any converter's own and far under
// what a decoded stream resolves: it is there for PCM that is processed further, not to be
// heard. splitmix64 gives both values from one draw, the same on every machine.
double SampleConverter::dither_offset()
{
    random_state += 0x9E3779B97F4A7C15;
    std::uint64_t z = random_state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    z ^= z >> 31;
    constexpr double UNIT = 1.0 / 4294967296.0;
    return static_cast<double>(z >> 32) * UNIT + static_cast<double>(z & 0xFFFFFFFF) * UNIT - 1.0;
}

// Rounded to nearest unless truncation is asked for: the add-on cut each sum toward zero to a
// float's 24 significant bits only so that truncating it gives its 16-bit output back (which
// truncation does, saturating as it does); a second cut toward zero would add a bias of half an LSB and errors of up to one. Halves go away from
// zero because the float lies at or inside its sum: a float on a half stands for a sum
// between that half and the next value away from zero. The rounding adds half an LSB away from
// zero and lets the conversion to an integer cut toward zero: a float's 24 significant bits
// scaled by a power of two, and the half, fit a double's 53, so the sum is exact (or, for a
// value far below an LSB, stays short of the next one).
std::int64_t SampleConverter::integer_sample(float sample)
{
    double scaled = static_cast<double>(sample) * full_scale;
    if (scaled != scaled)
        return 0;
    if (dither == Dither::tpdf)
        scaled += dither_offset();
    if (rounding == Rounding::truncated) {
        if (scaled >= full_scale - 1)
            return static_cast<std::int64_t>(full_scale) - 1;
        if (scaled <= -full_scale)
            return -static_cast<std::int64_t>(full_scale);
        return static_cast<std::int64_t>(scaled);
    }
    if (scaled >= full_scale - 0.5)
        return static_cast<std::int64_t>(full_scale) - 1;
    if (scaled <= -full_scale)
        return -static_cast<std::int64_t>(full_scale);
    return static_cast<std::int64_t>(scaled + std::copysign(0.5, scaled));
}

// Each format its own loop, so that the sample's width is known to the compiler.
template <SampleFormat TARGET>
void SampleConverter::convert_as(std::span<const std::uint8_t> floats, std::uint8_t* at)
{
    constexpr std::size_t WIDTH = sample_bytes(TARGET);
    for (std::size_t i = 0; i < floats.size() / sizeof(float); i++, at += WIDTH) {
        float sample;
        std::memcpy(&sample, floats.data() + i * sizeof(float), sizeof sample);
        if constexpr (TARGET == SampleFormat::float32)
            put_le(at, std::bit_cast<std::uint32_t>(sample), WIDTH);
        else
            put_le(at, static_cast<std::uint32_t>(integer_sample(sample)), WIDTH);
    }
}

void SampleConverter::convert(std::span<const std::uint8_t> floats, std::vector<std::uint8_t>& out)
{
    const std::size_t start = out.size();
    out.resize(start + floats.size() / sizeof(float) * sample_bytes(target));
    convert(floats, out.data() + start);
}

void SampleConverter::convert(std::span<const std::uint8_t> floats, std::uint8_t* at)
{
    switch (target) {
    case SampleFormat::int16:
        // Without dither, every 16-bit read of the library, where the plain conversion would
        // cost a quarter of the decoding: the engine's vector paths give its samples.
        if (dither == Dither::tpdf || !conversion_vectors)
            return convert_as<SampleFormat::int16>(floats, at);
        return (rounding == Rounding::truncated ? conversion_vectors->floats_to_16_truncated
                                                : conversion_vectors->floats_to_16_nearest)(
            floats.data(), floats.size() / sizeof(float), at);
    case SampleFormat::int24:
        return convert_as<SampleFormat::int24>(floats, at);
    case SampleFormat::int32:
        return convert_as<SampleFormat::int32>(floats, at);
    case SampleFormat::float32:
        return convert_as<SampleFormat::float32>(floats, at);
    }
}

}  // namespace mpa_host
