// Free-format streams (bit-rate index 0): standard streams rewritten in memory to free format,
// their CRC words recomputed, decode bit for bit as the originals, read, sought and read on
// threads; a stream that turns from one to the other is a change of bit rate; a lone header
// that says free format in a standard stream costs that frame only.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_test_host.h"
#include "stream_frames.h"

using namespace mpa_host;

namespace {

mpeg_audio::Options quiet_options()
{
    mpeg_audio::Options options = library_options();
    options.diagnostics = [](std::string_view) {};
    return options;
}

Samples decode(const Bytes& stream)
{
    auto opened = mpeg_audio::Stream::open_memory(stream, quiet_options());
    return read_samples(opened);
}

struct FreeCase {
    const char* stream;
};

void PrintTo(const FreeCase& free, std::ostream* out)
{
    *out << free.stream;
}

class FreeFormatStreams : public testing::TestWithParam<FreeCase> {};

// Read from the start, after a seek and on three threads, the free-format stream gives the
// original's samples; its facts count what they count, at the original's bit rate.
TEST_P(FreeFormatStreams, DecodeBitForBitAsTheirStandardOriginals)
{
    const Bytes original = read_file(vector_path(GetParam().stream));
    const Bytes rewritten = to_free_format(original);
    ASSERT_FALSE(rewritten == original);
    const Samples expected = decode(original);
    ASSERT_FALSE(expected.empty());

    auto stream = mpeg_audio::Stream::open_memory(rewritten, quiet_options());
    auto standard = mpeg_audio::Stream::open_memory(original, quiet_options());
    const mpeg_audio::Facts& facts = stream.facts();
    const mpeg_audio::Facts& standard_facts = standard.facts();
    EXPECT_EQ(facts.frames, standard_facts.frames);
    EXPECT_EQ(facts.samples, standard_facts.samples);
    // A free-format rate is its length over its time: 416 bytes of Layer I at 44.1 kHz are
    // 382 kbit/s, where the standard index says 384.
    EXPECT_NEAR(facts.bitrate_kbps, standard_facts.bitrate_kbps, standard_facts.bitrate_kbps / 100);
    EXPECT_EQ(facts.crc, standard_facts.crc);
    EXPECT_TRUE(same_bits(read_samples(stream), expected));
    // l3-compl's last frame is cut short, in either form.
    read_samples(standard);
    EXPECT_EQ(stream.damage().frames, standard.damage().frames);

    const auto channels = static_cast<std::size_t>(stream.channels());
    const std::uint64_t middle = facts.samples / 2 + 77;
    stream.seek(middle);
    const Samples after_seek = read_samples(stream);
    EXPECT_TRUE(std::equal(after_seek.begin(), after_seek.end(),
                           expected.begin() + static_cast<std::ptrdiff_t>(middle * channels),
                           expected.end()));
    EXPECT_EQ(after_seek.size(), expected.size() - middle * channels);

    stream.seek(0);
    Samples on_threads;
    stream.read_all(
        [&on_threads](std::span<const std::int16_t> pcm) {
            on_threads.insert(on_threads.end(), pcm.begin(), pcm.end());
        },
        3, 4096);
    EXPECT_TRUE(same_bits(on_threads, expected));
}

// Layers I, II and III; MPEG-1, MPEG-2 and MPEG-2.5 from 8 to 48 kHz; mono, stereo, joint
// stereo and dual channel; with CRC words and without; padded and not.
INSTANTIATE_TEST_SUITE_P(
    Streams, FreeFormatStreams,
    testing::Values(FreeCase{"conformance/l1-fl1.bit"}, FreeCase{"conformance/l1-fl2.bit"},
                    FreeCase{"conformance/l1-fl4.bit"}, FreeCase{"conformance/l1-fl5.bit"},
                    FreeCase{"conformance/l1-fl8.bit"}, FreeCase{"conformance/l2-fl10.bit"},
                    FreeCase{"conformance/l2-fl11.bit"}, FreeCase{"conformance/l2-fl12.bit"},
                    FreeCase{"conformance/l2-fl13.bit"}, FreeCase{"conformance/l2-fl14.bit"},
                    FreeCase{"conformance/l2-test32.bit"}, FreeCase{"conformance/l3-hecommon.bit"},
                    FreeCase{"conformance/l3-si.bit"}, FreeCase{"conformance/l3-compl.bit"},
                    FreeCase{"conformance/M2L3_compl24.bit"},
                    FreeCase{"generated/shine-8000-mono.mp3"},
                    FreeCase{"generated/shine-11025-stereo.mp3"},
                    FreeCase{"generated/shine-22050-stereo.mp3"},
                    FreeCase{"generated/shine-48000-stereo.mp3"}));

// A stream that turns from a stated bit rate to free format or back is a change of bit rate:
// one decoder goes on through it, Layer III main data reaching back over it, and the samples
// are the original's.
TEST(FreeFormat, AJoinToAStandardStreamIsAChangeOfBitRate)
{
    for (const char* name : {"conformance/l2-fl11.bit", "conformance/l3-hecommon.bit",
                             "generated/shine-44100-mono.mp3", "conformance/l1-fl2.bit"}) {
        SCOPED_TRACE(name);
        const Bytes original = read_file(vector_path(name));
        const std::size_t half = frames_of(original).size() / 2;
        const Samples expected = decode(original);
        for (const Bytes& joined :
             {to_free_format(original, half), to_free_format(original, 0, half)}) {
            auto stream = mpeg_audio::Stream::open_memory(joined, quiet_options());
            EXPECT_TRUE(same_bits(read_samples(stream), expected));
            EXPECT_EQ(stream.damage().frames, 0u);
        }
    }
}

struct TwolameCase {
    const char* stream;
    int channels;
    int rate;
    std::uint64_t frames;
};

// libtwolame's free-format streams (vectors/free-format: a 997 Hz tone at 8000, the right
// channel at 4000), at bit rates no header states, with CRC words and without: every frame
// decodes, none damaged (the CRC words hold), and the tone comes out at its level and pitch.
TEST(FreeFormat, LibtwolameStreamsDecode)
{
    for (const TwolameCase& encoded :
         {TwolameCase{"free-format/twolame-44100-stereo-200k-crc-padded.mp2", 2, 44100, 40},
          TwolameCase{"free-format/twolame-48000-mono-100k.mp2", 1, 48000, 40},
          TwolameCase{"free-format/twolame-32000-stereo-450k-crc.mp2", 2, 32000, 30},
          TwolameCase{"free-format/twolame-24000-stereo-100k.mp2", 2, 24000, 30}}) {
        SCOPED_TRACE(encoded.stream);
        auto stream = mpeg_audio::Stream::open_file(vector_path(encoded.stream), quiet_options());
        EXPECT_EQ(stream.facts().frames, encoded.frames);
        EXPECT_EQ(stream.sample_rate(), encoded.rate);
        ASSERT_EQ(stream.channels(), encoded.channels);
        const Samples pcm = read_samples(stream);
        EXPECT_EQ(stream.damage().frames, 0u);
        const auto channels = static_cast<std::size_t>(encoded.channels);
        // The middle half, away from the encoder's start and end.
        const std::size_t begin = pcm.size() / channels / 4;
        const std::size_t end = 3 * begin;
        for (std::size_t c = 0; c < channels; c++) {
            double energy = 0;
            int crossings = 0;
            for (std::size_t i = begin; i < end; i++) {
                const double sample = pcm[i * channels + c];
                energy += sample * sample;
                crossings += (pcm[(i - 1) * channels + c] < 0) != (sample < 0);
            }
            const double rms = std::sqrt(energy / static_cast<double>(end - begin));
            EXPECT_NEAR(rms, 8000 / std::sqrt(2.0) / static_cast<double>(c + 1), 300)
                << "channel " << c;
            const double expected_crossings =
                2 * 997.0 * static_cast<double>(end - begin) / encoded.rate;
            EXPECT_NEAR(crossings, expected_crossings, expected_crossings * 0.02)
                << "channel " << c;
        }
    }
}

// One cleared bit-rate field, in frame 20 of a standard stream: that frame is a damaged header,
// left out with a note; the facts hold, and the frames after it decode as they do in the
// original once the synthesis has let go of it.
TEST(FreeFormat, ALoneFreeFormatHeaderCostsThatFrameOnly)
{
    const Bytes damaged = read_file(vector_path("streams/l2-fl11-frame20-bitrate-zero.bit"));
    const Samples expected = decode(read_file(vector_path("conformance/l2-fl11.bit")));
    std::vector<std::string> notes;
    mpeg_audio::Options options = library_options();
    options.diagnostics = [&notes](std::string_view line) { notes.emplace_back(line); };
    auto stream = mpeg_audio::Stream::open_memory(damaged, options);
    EXPECT_EQ(stream.facts().frames, 48u);
    const Samples decoded = read_samples(stream);
    EXPECT_EQ(stream.damage().frames, 1u);
    EXPECT_EQ(stream.damage().first_byte_offset, 12539u);
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "a damaged frame at 0.522 s (byte 12539) is left out: its header says "
                        "free format, and no frame after it does"),
              notes.end());
    constexpr std::size_t FRAME = 1152 * 2;
    ASSERT_EQ(decoded.size(), expected.size() - FRAME);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + 20 * FRAME, expected.begin()));
    EXPECT_TRUE(
        std::equal(decoded.begin() + 21 * FRAME, decoded.end(), expected.begin() + 22 * FRAME));
}

}  // namespace
