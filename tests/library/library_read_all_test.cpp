// Reading a whole stream on many threads gives, bit for bit, what one read from the start
// gives: the golden PCM of the long streams, segment boundaries in short blocks and inside
// main data that reaches back over them, gapless trimming, and damaged streams.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <stdexcept>
#include <utility>
#include <vector>

#include "library_test_host.h"
#include "sha256.h"

using namespace mpa_host;

namespace {

Samples read_all(mpeg_audio::Stream& stream, unsigned threads, std::uint64_t segment_frames = 0)
{
    Samples out;
    stream.read_all(
        [&](std::span<const std::int16_t> pcm) { out.insert(out.end(), pcm.begin(), pcm.end()); },
        threads, segment_frames);
    return out;
}

Samples read_all_of(const char* stream, unsigned threads, std::uint64_t segment_frames,
                    bool gapless = true,
                    mpeg_audio::Rounding rounding = mpeg_audio::Rounding::nearest)
{
    mpeg_audio::Options options = library_options(gapless);
    options.rounding = rounding;
    auto opened = mpeg_audio::Stream::open_file(vector_path(stream), options);
    return read_all(opened, threads, segment_frames);
}

Samples read_serially(const char* stream, bool gapless = true)
{
    auto opened = mpeg_audio::Stream::open_file(vector_path(stream), library_options(gapless));
    return read_samples(opened);
}

std::string sha256_of(const Samples& samples)
{
    return sha256_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(samples.data()), samples.size() * 2));
}

struct LongStream {
    const char* stream;
    const char* sha256;  // of the untrimmed PCM truncated, the add-on's, as the golden test pins it
};

TEST(LibraryReadAll, GivesTheGoldenPcmOfTheLongStreamsOnManyThreads)
{
    const LongStream streams[] = {
        {"long/MEANDR_PHASE0.mp3",
         "66ef4c0835273ae671787c69d927527d3057302a9cdf52520344646a21abf672"},
        {"long/MEANDR_PHASE90.mp3",
         "a41ebe7ce01ba0962cb8b98040acec9f8146dbd26c038f10d596720ea5ea1b5f"},
        {"long/MIPSTest.mp3", "0b0272d248ba9bc8aa76c2ae0250bf069af597bb774120e3ea8911e7a609cf4b"},
        {"long/noise_meandr.mp3",
         "ef184dd69426f003c87f96ad7139569e7d94e12284313f8410ad8cafffb0f3de"},
    };
    for (const LongStream& s : streams)
        for (const unsigned threads : {2u, 3u, 8u})
            for (const std::uint64_t segment : {std::uint64_t{0}, std::uint64_t{100003}}) {
                SCOPED_TRACE(std::string(s.stream) + " on " + std::to_string(threads) +
                             " threads, segments of " + std::to_string(segment));
                EXPECT_EQ(sha256_of(read_all_of(s.stream, threads, segment, false,
                                                mpeg_audio::Rounding::truncated)),
                          s.sha256);
            }
}

// Boundaries every few hundred samples land in short and mixed blocks and where main data
// steps back over them; trimmed and untrimmed.
TEST(LibraryReadAll, JoinsSegmentsCutAnywhereAsOneReadFromTheStart)
{
    const char* streams[] = {
        "conformance/l3-si_block.bit",   // short and mixed blocks
        "conformance/l3-compl.bit",      // main data several frames back
        "conformance/l3-sin1k0db.bit",   // starts in the middle of a reservoir
        "conformance/M2L3_compl24.bit",  // MPEG-2
        "conformance/l2-fl10.bit",
        "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",  // LAME's delays trimmed
    };
    for (const char* stream : streams)
        for (const bool gapless : {true, false}) {
            const Samples serial = read_serially(stream, gapless);
            ASSERT_FALSE(serial.empty()) << stream;
            const std::pair<std::uint64_t, unsigned> cuts[] = {
                {577, 3}, {1152, 8}, {2000, 2}, {4609, 8}};
            for (const auto& [segment, threads] : cuts)
                EXPECT_EQ(read_all_of(stream, threads, segment, gapless), serial)
                    << stream << (gapless ? "" : " untrimmed") << ", segments of " << segment
                    << " on " << threads << " threads";
        }
}

// Floats are joined bit for bit as the 16-bit samples are, on 3 threads: segments cut into
// short blocks and main data reaching back, trimmed, and a long stream in segments of the
// default length.
TEST(LibraryReadAll, JoinsFloatSegmentsAsOneFloatReadFromTheStart)
{
    const std::pair<const char*, std::uint64_t> cuts[] = {
        {"conformance/l3-si_block.bit", 577},
        {"conformance/l3-compl.bit", 1152},
        {"conformance/l2-fl10.bit", 4609},
        {"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", 2000},
        {"long/MIPSTest.mp3", 0},
    };
    const auto options = library_options(true, mpeg_audio::SampleType::float32);
    for (const auto& [stream, segment] : cuts) {
        auto serial = mpeg_audio::Stream::open_file(vector_path(stream), options);
        const FloatSamples expected = read_samples<float>(serial);
        ASSERT_FALSE(expected.empty()) << stream;
        auto parallel = mpeg_audio::Stream::open_file(vector_path(stream), options);
        FloatSamples got;
        parallel.read_all(
            [&](std::span<const float> pcm) { got.insert(got.end(), pcm.begin(), pcm.end()); }, 3,
            segment);
        EXPECT_TRUE(same_bits(got, expected)) << stream << ", segments of " << segment;
    }
}

// The library counts the joins that held: every one of an intact stream's, so that none of
// them fell back on reading serially (whose output is the same, only slower); none on one
// thread or for a stream too short to cut.
TEST(LibraryReadAll, JoinsEverySegmentOfAnIntactStream)
{
    const struct {
        const char* stream;
        unsigned threads;
        std::uint64_t segment;
    } cases[] = {
        {"long/noise_meandr.mp3", 4, 100003},  {"long/MEANDR_PHASE0.mp3", 3, 0},
        {"long/MEANDR_PHASE90.mp3", 8, 20000}, {"long/noise_meandr.mp3", 1, 100003},
        {"conformance/l2-fl10.bit", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + ", " + std::to_string(c.threads) +
                     " threads, segments of " + std::to_string(c.segment));
        auto stream = mpeg_audio::Stream::open_file(vector_path(c.stream), library_options());
        const std::uint64_t samples = stream.facts().samples;
        const std::uint64_t length = c.segment != 0 ? c.segment : std::uint64_t{1} << 18;
        const bool cut = c.threads > 1 && samples / 2 >= length;
        EXPECT_EQ(stream.joined_segments(), 0u);
        read_all(stream, c.threads, c.segment);
        EXPECT_EQ(stream.joined_segments(), cut ? (samples - 1) / length : 0);
    }
}

TEST(LibraryReadAll, ReadsOnFromThePositionAndStandsAtTheEnd)
{
    auto stream = mpeg_audio::Stream::open_file(vector_path("conformance/l3-si_block.bit"),
                                                library_options());
    const Samples serial = read_samples(stream);
    stream.seek(1000);
    const Samples rest = read_all(stream, 4, 1500);
    EXPECT_EQ(rest, Samples(serial.begin() + 1000 * stream.channels(), serial.end()));
    EXPECT_EQ(stream.position(), stream.facts().samples);
    Samples more(64);
    EXPECT_EQ(stream.read(more), 0u);
}

// Bytes of main data spoilt so that the decoder loses a frame or two, which the headers do
// not show: the segments after the loss are a frame off the serial output, which goes on
// from the segment before them.
TEST(LibraryReadAll, GivesWhatOneReadGivesWhereADamagedStreamLosesFrames)
{
    const Bytes intact = read_file(vector_path("long/noise_meandr.mp3"));
    for (const std::size_t damaged_at : {50000u, 300001u}) {
        Bytes damaged = intact;
        for (std::size_t i = damaged_at; i < damaged_at + 3; i++)
            damaged[i] ^= 0xff;
        // The lines, and that they come in the calling thread, plain or detailed.
        std::vector<std::string> lines;
        const auto caller = std::this_thread::get_id();
        const auto take = [&](std::string_view line) {
            lines.emplace_back(std::this_thread::get_id() == caller ? "" : "elsewhere: ");
            lines.back().append(line);
        };
        mpeg_audio::Options options = library_options();
        if (damaged_at == 50000u)
            options.diagnostics = take;
        else
            options.detailed_diagnostics = [&](const mpeg_audio::Diagnostic& d) { take(d.line); };
        auto serial_stream = mpeg_audio::Stream::open_memory(damaged, options);
        const Samples serial = read_samples(serial_stream);
        const std::vector<std::string> serial_lines = std::exchange(lines, {});
        ASSERT_LT(serial.size(), serial_stream.facts().samples * 2)
            << "no frame lost at " << damaged_at;
        for (const std::uint64_t segment : {20000, 100003}) {
            auto stream = mpeg_audio::Stream::open_memory(damaged, options);
            EXPECT_EQ(read_all(stream, 4, segment), serial)
                << "damaged at " << damaged_at << ", segments of " << segment;
            // The joins before the loss held, and none after it was tried.
            EXPECT_LT(stream.joined_segments(), (stream.facts().samples - 1) / segment);
            // A frame decoded both at a segment's end and in the next one's warm-up may say
            // its line twice; none goes missing and none comes from another thread.
            const auto said = std::exchange(lines, {});
            EXPECT_EQ(std::set(said.begin(), said.end()),
                      std::set(serial_lines.begin(), serial_lines.end()))
                << "damaged at " << damaged_at << ", segments of " << segment;
        }
    }
}

// What was delivered is where the stream stands, on any number of threads: on a damaged
// stream, which delivers less than its headers count, and after a consumer that throws, from
// where the stream reads on as one read from the start does.
TEST(LibraryReadAll, StandsWhereTheDeliveredSamplesEnd)
{
    Bytes damaged = read_file(vector_path("long/noise_meandr.mp3"));
    for (std::size_t i = 300001; i < 300004; i++)
        damaged[i] ^= 0xff;
    auto serial_stream = mpeg_audio::Stream::open_memory(damaged, library_options());
    const Samples serial = read_samples(serial_stream);
    const auto channels = static_cast<std::size_t>(serial_stream.channels());
    ASSERT_LT(serial.size(), serial_stream.facts().samples * channels);
    for (const unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        auto stream = mpeg_audio::Stream::open_memory(damaged, library_options());
        EXPECT_EQ(read_all(stream, threads, 20000), serial);
        EXPECT_EQ(stream.position() * channels, serial.size());
        for (const int calls : {1, 3, 9}) {
            auto throwing = mpeg_audio::Stream::open_memory(damaged, library_options());
            Samples got;
            int left = calls;
            EXPECT_THROW(throwing.read_all(
                             [&](std::span<const std::int16_t> pcm) {
                                 got.insert(got.end(), pcm.begin(), pcm.end());
                                 if (--left == 0)
                                     throw std::runtime_error("enough");
                             },
                             threads, 20000),
                         std::runtime_error);
            EXPECT_EQ(throwing.position() * channels, got.size()) << calls << " calls";
            const Samples rest = read_samples(throwing);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, serial) << calls << " calls";
        }
    }
}

// Far more threads than cores, segments far too short or too long for the stream: the
// threads are as many as the cores at most, the segments at least a short frame long, and the
// samples are what one read gives.
TEST(LibraryReadAll, TakesNoMoreThreadsThanCoresAndNoSegmentsShorterThanAFrame)
{
    const char* const stream = "long/noise_meandr.mp3";
    const Samples serial = read_serially(stream);
    const auto os_threads = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0)
                return std::stoul(line.substr(8));
        return 0ul;
    };
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned long before = os_threads();
    const std::pair<unsigned, std::uint64_t> cases[] = {
        {1000, 0}, {100000, 0},     {UINT32_MAX, 0},     {2, 1},
        {8, 1},    {4, UINT64_MAX}, {4, UINT64_MAX / 2},
    };
    for (const auto& [threads, segment] : cases) {
        SCOPED_TRACE(std::to_string(threads) + " threads, segments of " + std::to_string(segment));
        auto opened = mpeg_audio::Stream::open_file(vector_path(stream), library_options());
        Samples out;
        unsigned long most = 0;
        opened.read_all(
            [&](std::span<const std::int16_t> pcm) {
                out.insert(out.end(), pcm.begin(), pcm.end());
                most = std::max(most, os_threads());
            },
            threads, segment);
        EXPECT_EQ(out, serial);
        EXPECT_LE(most, before + cores);
    }
}

}  // namespace
