// The frame index a seekable stream builds: the heap it holds once the facts are known, per
// frame and as a share of the stream's bytes, and the time to open the stream and know its
// length; on an hour of 320 kbit/s frames and an hour and ten hours of the smallest frames
// there are (24 bytes: MPEG-2 Layer III, 8 kbit/s at 24 kHz, mono).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <optional>

#include "bench_streams.h"
#include "mpeg_audio.hpp"

namespace {

constexpr double HOUR_SECONDS = 3600;

// Allocated in the heap's arenas and in blocks of their own, as malloc maps the large ones.
double heap_in_use()
{
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd);
}

// Silent 24-byte frames: the header, nine bytes of mono side information that are all zero
// (no main data reaches back, no granule holds any), and eleven bytes of nothing.
Bytes smallest_frames(double seconds)
{
    Bytes frame(24, 0);
    frame[0] = 0xFF;
    frame[1] = 0xF3;  // MPEG-2 Layer III, no CRC
    frame[2] = 0x14;  // 8 kbit/s, 24 kHz
    frame[3] = 0xC0;  // single channel
    const auto count = static_cast<std::size_t>(seconds * 24000 / 576);
    Bytes stream;
    stream.reserve(count * frame.size());
    for (std::size_t i = 0; i < count; i++)
        stream.insert(stream.end(), frame.begin(), frame.end());
    return stream;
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
    static const Bytes hour = smallest_frames(HOUR_SECONDS);
    open_and_index(state, hour);
}
BENCHMARK(index_hour_of_smallest_frames)->Unit(benchmark::kMillisecond);

// Where the stream's fixed buffers and decoder, some 300 KB, are a small share of the file.
void index_ten_hours_of_smallest_frames(benchmark::State& state)
{
    static const Bytes hours = smallest_frames(10 * HOUR_SECONDS);
    open_and_index(state, hours);
}
BENCHMARK(index_ten_hours_of_smallest_frames)->Unit(benchmark::kMillisecond);

}  // namespace
