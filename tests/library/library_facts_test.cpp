// The facts that a stream's tags and its LAME tag give, through the C API and the C++ layer:
// ReplayGain's figures of the LAME tag; and what a source read once tells of its length.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "lame_tag.h"
#include "frame_scanner.h"
#include "library_test_host.h"
#include "mpeg_audio.h"

using namespace mpa_host;

namespace {

struct GainCase {
    const char* name;
    std::uint32_t peak;
    std::uint16_t track_field;
    std::uint16_t album_field;
    bool checksum_holds;
    std::optional<double> track_gain_db;
    std::optional<double> album_gain_db;
    std::optional<double> track_peak;
};

void PrintTo(const GainCase& c, std::ostream* out)
{
    *out << c.name;
}

class LameReplayGain : public testing::TestWithParam<GainCase> {};

// A field is named by its top three bits (1 track, 2 album) and counts tenths of a dB under a
// sign bit; a field named 0, a peak of 0 and an extension whose checksum fails give nothing.
TEST_P(LameReplayGain, IsReadFromTheLameTag)
{
    const GainCase& c = GetParam();
    Bytes bytes = read_file(vector_path(LAME_TAG_VECTOR));
    write_lame_replay_gain(bytes, c.peak, c.track_field, c.album_field, c.checksum_holds);

    auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
    const mpeg_audio::LameReplayGain& gain = stream.facts().lame_replay_gain;
    EXPECT_EQ(gain.track_gain_db, c.track_gain_db);
    EXPECT_EQ(gain.album_gain_db, c.album_gain_db);
    EXPECT_EQ(gain.track_peak, c.track_peak);

    mpa_stream* handle = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), nullptr, &handle), MPA_OK);
    mpa_facts facts{};
    facts.struct_size = sizeof facts;
    ASSERT_EQ(mpa_get_facts(handle, &facts), MPA_OK);
    const auto same = [](double got, const std::optional<double>& expected) {
        return expected ? got == *expected : std::isnan(got);
    };
    EXPECT_TRUE(same(facts.lame_track_gain_db, c.track_gain_db)) << facts.lame_track_gain_db;
    EXPECT_TRUE(same(facts.lame_album_gain_db, c.album_gain_db)) << facts.lame_album_gain_db;
    EXPECT_TRUE(same(facts.lame_track_peak, c.track_peak)) << facts.lame_track_peak;
    mpa_close(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LameReplayGain,
    testing::Values(
        // As LAME 3.100 wrote the vector: the track's gain alone, set automatically.
        GainCase{"AsWritten", 0, 0x2E89, 0, true, -13.7, std::nullopt, std::nullopt},
        GainCase{"AllThree", 0x00400000, 0x2E89, 0x4E20, true, -13.7, -3.2, 0.5},
        GainCase{"NegativeTrackGain", 0, 0x2E05, 0, true, -0.5, std::nullopt, std::nullopt},
        GainCase{"LoudPeak", 0x00C00000, 0, 0, true, std::nullopt, std::nullopt, 1.5},
        GainCase{"NamedZero", 0, 0x0E89, 0x0E89, true, std::nullopt, std::nullopt, std::nullopt},
        GainCase{"AlbumInTheTrackField", 0, 0x4C0A, 0, true, std::nullopt, 1.0, std::nullopt},
        GainCase{"ChecksumFails", 0x00400000, 0x2E89, 0x4E20, false, std::nullopt, std::nullopt,
                 std::nullopt}),
    [](const testing::TestParamInfo<GainCase>& test) { return std::string(test.param.name); });

// A stream without a LAME tag has none of them.
TEST(LameReplayGain, NoneWithoutALameTag)
{
    auto stream =
        mpeg_audio::Stream::open_file(vector_path("conformance/l3-si.bit"), library_options());
    const mpeg_audio::LameReplayGain& gain = stream.facts().lame_replay_gain;
    EXPECT_FALSE(gain.track_gain_db || gain.album_gain_db || gain.track_peak);
}

mpeg_audio::Stream read_once(const Bytes& bytes, std::size_t& at)
{
    return mpeg_audio::Stream::open_callback(
        [&bytes, &at](std::span<std::uint8_t> into) {
            const std::size_t n = std::min(into.size(), bytes.size() - at);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
            at += n;
            return n;
        },
        {}, library_options());
}

struct ReadOnceCase {
    const char* stream;
    bool counted;  // a VBR header counts the frames
};

void PrintTo(const ReadOnceCase& c, std::ostream* out)
{
    *out << c.stream;
}

class ReadOnceFacts : public testing::TestWithParam<ReadOnceCase> {};

// Before its end, a source read once estimates its lengths from the VBR header's frame count,
// else says they are unknown (and 0); read to its end, it knows them as a file does.
TEST_P(ReadOnceFacts, EstimateOrUnknownUntilTheEnd)
{
    const Bytes bytes = read_file(vector_path(GetParam().stream));
    auto file = mpeg_audio::Stream::open_memory(bytes, library_options());
    const mpeg_audio::Facts exact = file.facts();
    EXPECT_FALSE(exact.estimated || exact.length_unknown);

    std::size_t at = 0;
    auto stream = read_once(bytes, at);
    const mpeg_audio::Facts early = stream.facts();
    EXPECT_TRUE(early.estimated);
    EXPECT_EQ(early.length_unknown, !GetParam().counted);
    if (GetParam().counted) {
        EXPECT_EQ(early.samples, exact.samples);
        EXPECT_EQ(early.frames, exact.frames);
    } else {
        EXPECT_EQ(early.samples, 0u);
        EXPECT_EQ(early.untrimmed_samples, 0u);
        EXPECT_EQ(early.frames, 0u);
    }
    mpa_facts c_facts{};
    c_facts.struct_size = sizeof c_facts;
    ASSERT_EQ(mpa_get_facts(stream.c_handle(), &c_facts), MPA_OK);
    EXPECT_EQ(c_facts.length_unknown != 0, !GetParam().counted);

    const Samples all = read_samples(stream);
    const mpeg_audio::Facts late = stream.facts();
    EXPECT_FALSE(late.estimated || late.length_unknown);
    EXPECT_EQ(late.samples, exact.samples);
    EXPECT_EQ(all.size(), exact.samples * static_cast<std::uint64_t>(exact.channels));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReadOnceFacts,
    testing::Values(ReadOnceCase{"conformance/l3-si.bit", false},
                    ReadOnceCase{"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", true}),
    [](const testing::TestParamInfo<ReadOnceCase>& test) {
        std::string name = test.param.stream;
        name = name.substr(name.find('/') + 1);
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The push decoder's facts are those of a source read once.
TEST(ReadOnceFacts, PushDecoderSaysTheLengthIsUnknown)
{
    const Bytes bytes = read_file(vector_path("conformance/l3-si.bit"));
    mpeg_audio::Decoder decoder(library_options());
    decoder.feed(std::span(bytes).first(8192));
    ASSERT_TRUE(decoder.format_known());
    EXPECT_TRUE(decoder.facts().estimated);
    EXPECT_TRUE(decoder.facts().length_unknown);
    EXPECT_EQ(decoder.facts().samples, 0u);
}

// The push decoder tells where the frame lies whose samples the next read starts with: the
// frame the scanner finds holding that sample, wherever the reads stop.
TEST(PushedFrameOffset, IsTheFrameOfTheNextSample)
{
    // Behind an ID3v2 tag and a VBR header frame; untrimmed, the first sample is the first
    // audio frame's.
    const Bytes bytes = read_file(vector_path("streams/l3-nonstandard-id3v2-lame.bit"));
    MemorySource memory(bytes);
    FrameScanner scanner(memory);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> frames;  // samples before, offset
    while (const auto frame = scanner.next())
        frames.emplace_back(scanner.info().samples -
                                static_cast<std::uint64_t>(frame->header.samples_per_frame),
                            frame->offset);
    ASSERT_GT(frames.size(), 2u);
    ASSERT_GT(frames.front().second, 0u);  // behind the tag

    mpeg_audio::Decoder decoder(library_options(false));
    EXPECT_FALSE(decoder.frame_offset());
    decoder.feed(bytes);
    decoder.flush();
    ASSERT_TRUE(decoder.format_known());
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(700 * decoder.channels()));
    std::size_t checked = 0;
    for (;;) {
        const std::uint64_t position = decoder.position();
        const std::optional<std::uint64_t> offset = decoder.frame_offset();
        if (decoder.read(pcm) == 0) {
            EXPECT_FALSE(offset);
            break;
        }
        auto holding = frames.begin();
        while (std::next(holding) != frames.end() && std::next(holding)->first <= position)
            holding++;
        ASSERT_TRUE(offset) << position;
        EXPECT_EQ(*offset, holding->second) << position;
        checked++;
    }
    EXPECT_GT(checked, frames.size());
}

}  // namespace
