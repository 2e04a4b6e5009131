// Float samples to the output formats: one iteration converts one stereo Layer III frame's
// 2304 samples, a sine at -1 dBFS, as the sink converts what the add-on gives.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sample_conversion.h"

using namespace mpa_host;

namespace {

// Two interleaved channels of 1152 samples each.
constexpr std::size_t FRAME_SAMPLES = 2 * 1152;

// Both channels of a pair take the same value, since i / 2 gives 0 for samples 0 and 1 and 1 for
// samples 2 and 3.
std::vector<std::uint8_t> sine_floats()
{
    std::vector<float> samples(FRAME_SAMPLES);
    for (std::size_t i = 0; i < samples.size(); i++)
        samples[i] = 0.89f * static_cast<float>(std::sin(0.0713 * static_cast<double>(i / 2)));
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

void convert(benchmark::State& bench, SampleFormat target, Dither dither,
             Rounding rounding = Rounding::nearest)
{
    // Sine and converter are made before the loop, so neither is timed.
    const auto floats = sine_floats();
    SampleConverter converter(target, dither, rounding);
    std::vector<std::uint8_t> out;
    for (auto _ : bench) {
        // clear() keeps the capacity, so once the first iteration has grown the buffer, later ones
        // of the same size do not time an allocation.
        out.clear();
        converter.convert(floats, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Items are single samples, not stereo pairs: 1000 iterations count as 2,304,000 items.
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(FRAME_SAMPLES));
}

BENCHMARK_CAPTURE(convert, to_16_bits, SampleFormat::int16, Dither::none);
BENCHMARK_CAPTURE(convert, to_16_bits_truncated, SampleFormat::int16, Dither::none,
                  Rounding::truncated);
BENCHMARK_CAPTURE(convert, to_float, SampleFormat::float32, Dither::none);
BENCHMARK_CAPTURE(convert, to_24_bits, SampleFormat::int24, Dither::none);
BENCHMARK_CAPTURE(convert, to_24_bits_dithered, SampleFormat::int24, Dither::tpdf);
BENCHMARK_CAPTURE(convert, to_32_bits, SampleFormat::int32, Dither::none);

}  // namespace
