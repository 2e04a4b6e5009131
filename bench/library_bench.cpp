// The library on an hour of Layer III: opening it and knowing its exact length, and a seek to
// a random sample once its frame index is built; and whole streams read through it, to 16-bit
// samples and to floats.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <vector>

#include "bench_streams.h"
#include "frame_scanner.h"
#include "mpeg_audio.hpp"

using namespace mpa_host;

namespace {

constexpr double HOUR_SECONDS = 3600;

// The audio frames of MEANDR_PHASE0.mp3 (48 kHz stereo, 320 kbit/s, 100 s) back to back until
// they play an hour: 150,000 frames, 144 MB.
const Bytes& hour_stream()
{
    static const Bytes hour = [] {
        const Bytes stream = read_vector("long/MEANDR_PHASE0.mp3");
        MemorySource source(stream);
        FrameScanner scanner(source);
        Bytes frames;
        double seconds = 0;
        while (const auto frame = scanner.next()) {
            frames.insert(frames.end(), frame->bytes.begin(), frame->bytes.end());
            seconds +=
                static_cast<double>(frame->header.samples_per_frame) / frame->header.sample_rate;
        }
        Bytes repeated;
        for (double played = 0; played < HOUR_SECONDS; played += seconds)
            repeated.insert(repeated.end(), frames.begin(), frames.end());
        return repeated;
    }();
    return hour;
}

// The hour as a file, for opening as a program does; removed when the benchmarks end.
struct HourFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "mpa_bench_hour.mp3";
    HourFile()
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(hour_stream().data()),
                  static_cast<std::streamsize>(hour_stream().size()));
    }
    ~HourFile() { std::filesystem::remove(path); }
};

const std::filesystem::path& hour_file()
{
    static const HourFile file;
    return file.path;
}

mpeg_audio::Options bench_options()
{
    mpeg_audio::Options options;
    options.addon = MPA_ADDON_PATH;
    return options;
}

void open_hour_and_know_its_length(benchmark::State& state, bool from_file)
{
    const Bytes& hour = hour_stream();
    if (from_file)
        hour_file();
    std::uint64_t samples = 0;
    for (auto _ : state) {
        auto stream = from_file ? mpeg_audio::Stream::open_file(hour_file(), bench_options())
                                : mpeg_audio::Stream::open_memory(hour, bench_options());
        samples = stream.facts().samples;
        benchmark::DoNotOptimize(samples);
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["MB"] = static_cast<double>(hour.size()) / 1e6;
}
BENCHMARK_CAPTURE(open_hour_and_know_its_length, memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(open_hour_and_know_its_length, file, true)->Unit(benchmark::kMillisecond);

// A seek to a random sample and the read of one frame's worth of samples there: the seek
// itself only picks the warm-up; the read decodes it.
void seek_in_hour(benchmark::State& state)
{
    auto stream = mpeg_audio::Stream::open_memory(hour_stream(), bench_options());
    const std::uint64_t samples = stream.facts().samples;
    std::mt19937_64 random(42);
    std::vector<std::int16_t> pcm(1152 * 2);
    for (auto _ : state) {
        stream.seek(random() % (samples - 1152));
        benchmark::DoNotOptimize(stream.read(pcm));
    }
}
BENCHMARK(seek_in_hour)->Unit(benchmark::kMicrosecond);

template <typename Sample>
std::uint64_t read_to_end(mpeg_audio::Stream& stream)
{
    std::vector<Sample> pcm(4096 * static_cast<std::size_t>(stream.channels()));
    std::uint64_t frames = 0;
    while (const std::size_t got = stream.read(std::span(pcm)))
        frames += got;
    return frames;
}

// Opened from memory and read to the end in buffers of 4096 sample frames, as a player reads
// it. x_realtime is seconds of audio per second of CPU time.
void read_through_library(benchmark::State& state, const char* stream, bool repeat,
                          mpeg_audio::SampleType samples)
{
    const Bytes original = read_vector(stream);
    const Bytes bytes = repeat ? repeated_to(original, 60) : original;
    mpeg_audio::Options options = bench_options();
    options.samples = samples;
    double seconds = 0;
    for (auto _ : state) {
        auto opened = mpeg_audio::Stream::open_memory(bytes, options);
        const std::uint64_t read = samples == mpeg_audio::SampleType::float32
                                       ? read_to_end<float>(opened)
                                       : read_to_end<std::int16_t>(opened);
        seconds = static_cast<double>(read) / opened.sample_rate();
    }
    state.counters["audio_s"] = seconds;
    state.counters["x_realtime"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
constexpr auto int16 = mpeg_audio::SampleType::int16;
constexpr auto float32 = mpeg_audio::SampleType::float32;
BENCHMARK_CAPTURE(read_through_library, LayerII_fl11_44k1_stereo, "conformance/l2-fl11.bit", true,
                  int16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_through_library, LayerII_fl11_44k1_stereo_float, "conformance/l2-fl11.bit",
                  true, float32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_through_library, LayerIII_music_44k1_128, "long/music_128k.mp3", true, int16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_through_library, LayerIII_music_44k1_128_float, "long/music_128k.mp3", true,
                  float32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_through_library, LayerIII_MEANDR_PHASE0_48k_320, "long/MEANDR_PHASE0.mp3",
                  false, int16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_through_library, LayerIII_MEANDR_PHASE0_48k_320_float,
                  "long/MEANDR_PHASE0.mp3", false, float32)
    ->Unit(benchmark::kMillisecond);

}  // namespace
