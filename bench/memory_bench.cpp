// The memory one decoder instance holds: reported as counters, nothing is timed.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "addon_image.h"
#include "bench_streams.h"
#include "common.h"

using namespace mpa_host;

namespace {

// The add-on's PCM room, allocated beside each decoder's engine record.
constexpr double PCM_BUFFER_BYTES = 32768;

double heap_in_use()
{
    return static_cast<double>(mallinfo2().uordblks);
}

status_t no_chunks(const void**, uint32*, media_header*, void*)
{
    return B_ERROR;
}

// Heap taken by making one decoder through the image: the decoder object with its engine
// record held by value, and its PCM buffer.
double heap_per_decoder()
{
    const auto image = std::make_shared<const AddonImage>(MPA_ADDON_PATH);
    instantiate_decoder(image, no_chunks, nullptr).reset();  // the tables are built once
    const double before = heap_in_use();
    auto decoder = instantiate_decoder(image, no_chunks, nullptr);
    return heap_in_use() - before;
}

// The most the engine's input chain holds while a stream is fed in chunks of three frames,
// the least the add-on accepts.
double input_chain_peak()
{
    init_tables_once();
    const Bytes stream = read_vector("long/MEANDR_PHASE0.mp3");
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    FrameInfo frame{};
    decode_header(*state, frame,
                  uint32_t{stream[0]} << 24 | uint32_t{stream[1]} << 16 | uint32_t{stream[2]} << 8 |
                      stream[3]);
    const std::size_t chunk = 3 * static_cast<std::size_t>(frame.frame_body_size + 4);
    const double before = heap_in_use();
    double peak = 0;
    unsigned char pcm[MAX_FRAME_PCM_BYTES];
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const std::size_t size = std::min(chunk, stream.size() - at);
        int32_t done = 0;
        int32_t result =
            decodeMP3(*state, &stream[at], static_cast<int32_t>(size), pcm, sizeof pcm, &done);
        peak = std::max(peak, heap_in_use() - before);
        while (result == MP3_OK)
            result = decodeMP3(*state, nullptr, 0, pcm, sizeof pcm, &done);
    }
    ExitMP3(*state);
    return peak;
}

void memory_of_one_decoder(benchmark::State& bench)
{
    for (auto _ : bench) {
    }
    const auto bytes = [](double value) {
        return benchmark::Counter(value, benchmark::Counter::kDefaults,
                                  benchmark::Counter::kIs1024);
    };
    bench.counters["engine_record"] = bytes(sizeof(EngineState));
    bench.counters["pcm_buffer"] = bytes(PCM_BUFFER_BYTES);
    bench.counters["heap_per_decoder"] = bytes(heap_per_decoder());
    bench.counters["input_chain_peak"] = bytes(input_chain_peak());
}

}  // namespace

BENCHMARK(memory_of_one_decoder)->Iterations(1);
