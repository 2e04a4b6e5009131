// The frame index a seekable stream builds: the heap it holds once the facts are known, per
// frame and as a share of the stream's bytes, and the time to open the stream and know its
// length; on an hour of 320 kbit/s frames and an hour of the smallest frames there are
// (24 bytes: MPEG-2 Layer III, 8 kbit/s at 24 kHz, mono).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <optional>

#include "bench_streams.h"
#include "mpeg_audio.hpp"

namespace {

constexpr double HOUR_SECONDS = 3600;

double heap_in_use()
{
    return static_cast<double>(mallinfo2().uordblks);
}

// Silent 24-byte frames: the header, nine bytes of mono side information that are all zero
// (no main data reaches back, no granule holds any), and eleven bytes of nothing.
Bytes smallest_frames_hour()
{
    Bytes frame(24, 0);
    frame[0] = 0xFF;
    frame[1] = 0xF3;  // MPEG-2 Layer III, no CRC
    frame[2] = 0x14;  // 8 kbit/s, 24 kHz
    frame[3] = 0xC0;  // single channel
    const auto count = static_cast<std::size_t>(HOUR_SECONDS * 24000 / 576);
    Bytes hour;
    hour.reserve(count * frame.size());
    for (std::size_t i = 0; i < count; i++)
        hour.insert(hour.end(), frame.begin(), frame.end());
    return hour;
}

void open_and_index(benchmark::State& state, const Bytes& bytes)
{
    mpeg_audio::Options options;
    options.addon = MPA_ADDON_PATH;
    options.diagnostics = [](std::string_view) {};
    double held = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const double before = heap_in_use();
        std::optional<mpeg_audio::Stream> stream = mpeg_audio::Stream::open_memory(bytes, options);
        frames = stream->facts().frames;
        held = heap_in_use() - before;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["heap_bytes_per_frame"] = held / static_cast<double>(frames);
    state.counters["heap_percent_of_file"] = 100 * held / static_cast<double>(bytes.size());
}

void index_hour_of_320k_frames(benchmark::State& state)
{
    static const Bytes hour = repeated_to(read_vector("long/MEANDR_PHASE0.mp3"), HOUR_SECONDS);
    open_and_index(state, hour);
}
BENCHMARK(index_hour_of_320k_frames)->Unit(benchmark::kMillisecond);

void index_hour_of_smallest_frames(benchmark::State& state)
{
    static const Bytes hour = smallest_frames_hour();
    open_and_index(state, hour);
}
BENCHMARK(index_hour_of_smallest_frames)->Unit(benchmark::kMillisecond);

}  // namespace
