// The frame scanner walking through junk in search of sync, on one core: the bytes per second
// it gets through before the frames that follow the junk. Zeros are the junk of a damaged or
// wrongly named file; random bytes hold a candidate for a header or a tag every 64 bytes.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_streams.h"
#include "frame_scanner.h"

using namespace mpa_host;

namespace {

constexpr std::size_t JUNK_BYTES = 64 << 20;

Bytes junk_then_frames(bool random)
{
    Bytes stream(JUNK_BYTES, 0);
    if (random) {
        std::mt19937 generator(1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (std::uint8_t& value : stream)
            value = static_cast<std::uint8_t>(byte(generator));
    }
    const Bytes frames = read_vector("conformance/l2-fl10.bit");
    stream.insert(stream.end(), frames.begin(), frames.end());
    return stream;
}

void scan_junk(benchmark::State& bench, bool random)
{
    const Bytes stream = junk_then_frames(random);
    std::uint64_t frames = 0;
    for (auto _ : bench) {
        MemorySource source(stream);
        FrameScanner scanner(source);
        while (scanner.next()) {
        }
        frames = scanner.info().frames;
    }
    bench.counters["frames"] = static_cast<double>(frames);
    bench.SetBytesProcessed(static_cast<std::int64_t>(JUNK_BYTES) * bench.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(scan_junk, Zeros, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_junk, RandomBytes, true)->Unit(benchmark::kMillisecond);
