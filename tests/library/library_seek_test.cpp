// Seeking is exact: what is read after a seek equals, sample for sample, what reading from the
// start gives at that position, for every layer and version, short blocks, main data reaching
// several frames back, inside the encoder delay and at the last sample.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "frame_index.h"
#include "gapless_trimmer.h"
#include "library_test_host.h"
#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

struct SeekCase {
    const char* stream;
    bool gapless;
};

const SeekCase seek_cases[] = {
    {"conformance/l1-fl1.bit", true},
    {"conformance/l1-fl8.bit", true},
    {"conformance/l2-fl10.bit", true},
    {"conformance/l2-test32.bit", true},
    {"conformance/l3-si_block.bit", true},  // short and mixed blocks
    {"conformance/l3-compl.bit", true},     // main data several frames back
    {"conformance/l3-sin1k0db.bit", true},  // starts in the middle of a reservoir
    {"conformance/l3-he_32khz.bit", true},
    {"conformance/l3-hecommon.bit", true},
    {"conformance/M2L3_compl24.bit", true},  // MPEG-2
    {"conformance/M2L3_bitrate_22_all.bit", true},
    {"generated/shine-11025-stereo.mp3", true},  // MPEG-2.5
    {"generated/shine-8000-mono.mp3", true},
    {"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", true},
    {"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", false},  // into the encoder delay
};

void PrintTo(const SeekCase& c, std::ostream* out)
{
    *out << c.stream << (c.gapless ? "" : " untrimmed");
}

std::string case_name(const testing::TestParamInfo<SeekCase>& test)
{
    std::string name = test.param.stream;
    name = name.substr(name.find('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name + (test.param.gapless ? "" : "_untrimmed");
}

// Sample frames compared after each seek: more than two frames of every layer, so that the
// frames after the target come out right too.
constexpr std::size_t COMPARED = 3000;

class SeekExactness : public testing::TestWithParam<SeekCase> {
protected:
    void SetUp() override
    {
        bytes = read_file(vector_path(GetParam().stream));
        auto whole = mpeg_audio::Stream::open_memory(bytes, library_options(GetParam().gapless));
        channels = static_cast<std::size_t>(whole.channels());
        expected = read_samples(whole);
        frames = expected.size() / channels;
        ASSERT_GT(frames, 0u);
    }

    void expect_exact_at(mpeg_audio::Stream& stream, std::uint64_t position)
    {
        expect_exact_at(stream, position, expected);
    }

    // from_start: what reading the stream from the start gives in the stream's sample type.
    template <typename Sample>
    void expect_exact_at(mpeg_audio::Stream& stream, std::uint64_t position,
                         const std::vector<Sample>& from_start)
    {
        stream.seek(position);
        EXPECT_EQ(stream.position(), position);
        const auto got = read_samples<Sample>(stream, COMPARED, 777);
        const std::size_t from = static_cast<std::size_t>(position) * channels;
        const std::size_t count = std::min(COMPARED * channels, from_start.size() - from);
        ASSERT_EQ(got.size(), count) << "at " << position;
        const auto first = from_start.begin() + static_cast<std::ptrdiff_t>(from);
        const std::vector<Sample> want(first, first + static_cast<std::ptrdiff_t>(count));
        EXPECT_TRUE(same_bits(got, want))
            << "the samples after a seek to " << position << " differ";
        // And the stream ends where it ends when read from the start.
        EXPECT_EQ(read_samples<Sample>(stream).size(), from_start.size() - from - count)
            << "at " << position;
    }

    std::vector<std::uint64_t> positions() const
    {
        mpeg_audio::Stream stream = mpeg_audio::Stream::open_memory(bytes, library_options());
        const mpeg_audio::Facts& facts = stream.facts();
        const std::uint64_t frame =
            facts.layer == 1                                                           ? 384
            : facts.layer == 2 || facts.mpeg_version == mpeg_audio::MpegVersion::mpeg1 ? 1152
                                                                                       : 576;
        std::vector<std::uint64_t> at = {0,   frame * 7,  frame * 5 + frame / 2 + 3,
                                         300, frames - 1, frames / 2};
        // A warm-up starts only where the synthesis ring comes round (every 512 decoded
        // samples), so one short of the history by a frame shows first at the frame that
        // starts there and at the frame after it: it starts at the target, or at the frame
        // before it. Only the target's first slots read the missing history, so these are
        // seeks to a frame's first sample.
        const std::uint64_t ring_round = std::lcm(frame, std::uint64_t{512});
        const std::uint64_t lead =
            GetParam().gapless && facts.encoder_delay
                ? static_cast<std::uint64_t>(*facts.encoder_delay + DECODER_DELAY)
                : 0;
        at.push_back(ring_round - lead);
        at.push_back(ring_round + frame - lead);
        std::mt19937_64 random(12);
        for (int i = 0; i < 4; i++)
            at.push_back(random() % frames);
        std::erase_if(at, [&](std::uint64_t p) { return p >= frames; });
        return at;
    }

    Bytes bytes;
    std::size_t channels = 0;
    Samples expected;
    std::uint64_t frames = 0;
};

TEST_P(SeekExactness, SamplesAfterASeekAreThoseOfADecodeFromTheStart)
{
    for (const std::uint64_t position : positions()) {
        auto stream = mpeg_audio::Stream::open_memory(bytes, library_options(GetParam().gapless));
        expect_exact_at(stream, position);
    }
}

TEST_P(SeekExactness, BackAndForthOnOneStream)
{
    auto stream = mpeg_audio::Stream::open_memory(bytes, library_options(GetParam().gapless));
    std::vector<std::uint64_t> at = positions();
    std::mt19937_64 random(7);
    std::shuffle(at.begin(), at.end(), random);
    for (const std::uint64_t position : at)
        expect_exact_at(stream, position);
    // Reading on from a seek reaches the end as reading from the start does.
    stream.seek(frames / 3);
    EXPECT_EQ(read_samples(stream).size(), expected.size() - frames / 3 * channels);
}

// The floats come from the same sums as the 16-bit samples, before they are cut: a seek whose
// warm-up left a sum a hair off would show here though the 16-bit sample hid it.
TEST_P(SeekExactness, FloatsAfterASeekAreThoseOfAFloatDecodeFromTheStart)
{
    const auto options = library_options(GetParam().gapless, mpeg_audio::SampleType::float32);
    auto whole = mpeg_audio::Stream::open_memory(bytes, options);
    const FloatSamples floats = read_samples<float>(whole);
    ASSERT_EQ(floats.size(), expected.size());
    auto stream = mpeg_audio::Stream::open_memory(bytes, options);
    std::vector<std::uint64_t> at = positions();
    std::mt19937_64 random(3);
    std::shuffle(at.begin(), at.end(), random);
    for (const std::uint64_t position : at)
        expect_exact_at(stream, position, floats);
}

INSTANTIATE_TEST_SUITE_P(Streams, SeekExactness, testing::ValuesIn(seek_cases), case_name);

// A stream whose first frame is lost (its main data would begin before the stream) and whose
// last two frames each decode on their own: a seek to its end starts at the last but one frame,
// which the chunker must make up to three with a silent frame for the add-on. What is read
// still ends where the decode from the start ends, one frame short of the headers' count.
TEST(SeekAtTheEnd, EndsWhereADecodeFromTheStartEnds)
{
    Bytes bytes = first_frames(read_file(vector_path("generated/shine-48000-stereo.mp3")), 7);
    RandomAccessMemory probe(bytes);
    FrameIndex index(probe);
    ASSERT_FALSE(index.info().first.crc);
    bytes[FRAME_HEADER_SIZE] = 0xFF;  // main_data_begin of the first frame: 510 or more
    auto whole = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(whole);
    ASSERT_EQ(expected.size(), 6u * 1152 * 2);
    auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
    stream.seek(expected.size() / 2 - 1);
    EXPECT_EQ(read_samples(stream), Samples(expected.end() - 2, expected.end()));
}

// Too short for a chunk, so its decode makes it up with a silent frame, and its first frame is
// lost: the facts count what reading gives, the silence included, as mpadec writes it.
TEST(SeekAtTheEnd, AShortStreamCountsTheSilenceThatMakesItUp)
{
    Bytes bytes = first_frames(read_file(vector_path("generated/shine-48000-stereo.mp3")), 2);
    bytes[FRAME_HEADER_SIZE] = 0xFF;
    const PipelineResult expected = decode_through_pipeline(bytes, false);
    auto stream = mpeg_audio::Stream::open_memory(bytes, library_options(false));
    const Samples samples = read_samples(stream);
    EXPECT_EQ(samples, as_samples(expected.pcm));
    EXPECT_EQ(stream.facts().samples * 2, samples.size());
    stream.seek(stream.facts().samples - 1);
    EXPECT_EQ(read_samples(stream), Samples(samples.end() - 2, samples.end()));
}

// The table holds what makes seeking hard: main data that starts more than one frame back.
TEST(SeekCases, IncludeMainDataReachingPastThePreviousFrame)
{
    const Bytes bytes = read_file(vector_path("conformance/l3-compl.bit"));
    RandomAccessMemory source(bytes);
    FrameIndex index(source);
    index.complete();
    int reaching = 0;
    for (std::size_t i = 1; i < index.frame_count(); i++)
        reaching += index.frame(i).main_data_begin > index.frame(i - 1).own_main_data;
    EXPECT_GT(reaching, 0);
}

}  // namespace
