// Whole streams decoded from memory on one core, to 16-bit samples and to floats. The counter
// x_realtime is seconds of audio decoded per second of CPU time: the speed as a multiple of
// real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_streams.h"

namespace {

// Layer I and II conformance streams are about a second long: repeated to a minute and more.
constexpr double MIN_SECONDS = 60;

// Everything up to the loop is set-up and stays out of the timing. An iteration decodes the whole
// buffer once, in pieces of 4096 bytes.
void decode_stream(benchmark::State& bench, const std::string& stream, bool repeat,
                   int32_t sample_format = SAMPLES_INT16)
{
    // Each run asks for the tables itself, because a filter on the command line can leave any one
    // of these benchmarks to run first.
    init_tables_once();
    const Bytes original = read_vector(stream);
    const Bytes bytes = repeat ? repeated_to(original, MIN_SECONDS) : original;
    // One engine record serves all iterations, so making it is not part of the measured time.
    auto state = std::make_unique<EngineState>();
    DecodeTotals totals;
    // totals is overwritten, not summed, so after the loop it describes one pass.
    for (auto _ : bench)
        totals = decode_in_memory(*state, bytes, 4096, sample_format);
    bench.counters["audio_s"] = totals.audio_seconds;
    // This flag multiplies the value by the iteration count and divides by CPU time: 60 s of audio
    // decoded 10 times in 2 s of CPU time gives 300.
    bench.counters["x_realtime"] =
        benchmark::Counter(totals.audio_seconds, benchmark::Counter::kIsIterationInvariantRate);
    // The library expects the total over all iterations here, so the multiplication is done by
    // hand.
    bench.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * bench.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(decode_stream, LayerI_fl2_44k1_joint, "conformance/l1-fl2.bit", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerI_fl6_44k1_stereo_crc, "conformance/l1-fl6.bit", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerI_fl8_44k1_stereo, "conformance/l1-fl8.bit", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerII_fl11_44k1_stereo, "conformance/l2-fl11.bit", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerII_fl13_32k_mono, "conformance/l2-fl13.bit", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerIII_music_44k1_128_joint, "long/music_128k.mp3", true)
    ->Unit(benchmark::kMillisecond);
// Played once: at 100 s the stream is already longer than MIN_SECONDS.
BENCHMARK_CAPTURE(decode_stream, LayerIII_MEANDR_PHASE0_48k_320, "long/MEANDR_PHASE0.mp3", false)
    ->Unit(benchmark::kMillisecond);
// The float runs use the same streams and repeat flags as their 16-bit namesakes, so a pair
// differs only in the sample format.
BENCHMARK_CAPTURE(decode_stream, LayerI_fl2_44k1_joint_float, "conformance/l1-fl2.bit", true,
                  SAMPLES_FLOAT32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerI_fl6_44k1_stereo_crc_float, "conformance/l1-fl6.bit", true,
                  SAMPLES_FLOAT32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerI_fl8_44k1_stereo_float, "conformance/l1-fl8.bit", true,
                  SAMPLES_FLOAT32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerII_fl11_44k1_stereo_float, "conformance/l2-fl11.bit", true,
                  SAMPLES_FLOAT32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerII_fl13_32k_mono_float, "conformance/l2-fl13.bit", true,
                  SAMPLES_FLOAT32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_stream, LayerIII_MEANDR_PHASE0_48k_320_float, "long/MEANDR_PHASE0.mp3",
                  false, SAMPLES_FLOAT32)
    ->Unit(benchmark::kMillisecond);
