// Reading floats: the same decode as the 16-bit read before it is made 16-bit, trimmed,
// counted and ended as that read is; and a read of the other sample type is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "library_test_host.h"

using namespace mpa_host;

namespace {

using mpeg_audio::SampleType;

// Every sample read until the stream ends or fails, and the failure's message.
template <typename Sample>
struct WholeRead {
    std::vector<Sample> samples;
    std::string error;
};

template <typename Sample>
WholeRead<Sample> read_whole(mpeg_audio::Stream& stream)
{
    WholeRead<Sample> read;
    std::vector<Sample> block(1000 * static_cast<std::size_t>(stream.channels()));
    try {
        const auto channels = static_cast<std::size_t>(stream.channels());
        while (const std::size_t got = stream.read(std::span(block)))
            read.samples.insert(read.samples.end(), block.begin(),
                                block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    } catch (const mpeg_audio::Error& error) {
        read.error = error.what();
    }
    return read;
}

// Every conformance stream, and streams whose LAME tag trims them or that are MPEG-2.5.
std::vector<std::string> float_streams()
{
    std::vector<std::string> streams = {
        "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
        "streams/l3-nonstandard-id3v2-lame.bit",
        "generated/shine-8000-mono.mp3",
        "generated/shine-11025-stereo.mp3",
    };
    for (const char* folder : {"conformance", "intensity"})
        for (const auto& entry : std::filesystem::directory_iterator(vector_path(folder)))
            if (entry.path().extension() == ".bit")
                streams.push_back(std::string(folder) + "/" + entry.path().filename().string());
    return streams;
}

class FloatRead : public testing::TestWithParam<std::string> {};

// Rounded to nearest (the default) or truncated toward zero as the options ask, and saturated,
// each float is the 16-bit sample; the floats come in the same number, stop with the same
// error and the facts are the same.
TEST_P(FloatRead, RoundsOrTruncatesToThe16BitRead)
{
    const Bytes bytes = read_file(vector_path(GetParam()));
    auto floats =
        mpeg_audio::Stream::open_memory(bytes, library_options(true, SampleType::float32));
    EXPECT_EQ(floats.sample_type(), SampleType::float32);
    const WholeRead<float> got = read_whole<float>(floats);
    const mpeg_audio::Facts& have = floats.facts();

    const struct {
        mpeg_audio::Rounding rounding;
        double (*to_whole)(double);
    } roundings[] = {{mpeg_audio::Rounding::nearest, std::round},
                     {mpeg_audio::Rounding::truncated, std::trunc}};
    for (const auto& [rounding, to_whole] : roundings) {
        SCOPED_TRACE(rounding == mpeg_audio::Rounding::nearest ? "rounded" : "truncated");
        mpeg_audio::Options options = library_options();
        options.rounding = rounding;
        auto shorts = mpeg_audio::Stream::open_memory(bytes, options);
        EXPECT_EQ(shorts.sample_type(), SampleType::int16);
        const WholeRead<std::int16_t> expected = read_whole<std::int16_t>(shorts);
        ASSERT_FALSE(expected.samples.empty());
        ASSERT_EQ(got.samples.size(), expected.samples.size());
        EXPECT_TRUE(samples16_of(got.samples, to_whole) == expected.samples);
        EXPECT_EQ(got.error, expected.error);

        const mpeg_audio::Facts& want = shorts.facts();
        EXPECT_EQ(have.samples, want.samples);
        EXPECT_EQ(have.untrimmed_samples, want.untrimmed_samples);
        EXPECT_EQ(have.frames, want.frames);
        EXPECT_EQ(have.encoder_delay, want.encoder_delay);
        EXPECT_EQ(have.padding, want.padding);
        EXPECT_EQ(have.format_change.has_value(), want.format_change.has_value());
    }
}

std::string stream_name(const testing::TestParamInfo<std::string>& test)
{
    std::string name = test.param.substr(test.param.find('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, FloatRead, testing::ValuesIn(float_streams()), stream_name);

// Read once, front to back, the floats are trimmed as the headers are learnt, as from memory.
TEST(LibraryFloat, ASourceWithoutSeekingReadsTheFloatsMemoryReads)
{
    const Bytes bytes = read_file(vector_path("streams/l3-nonstandard-id3v2-lame.bit"));
    const auto options = library_options(true, SampleType::float32);
    auto memory = mpeg_audio::Stream::open_memory(bytes, options);
    std::size_t at = 0;
    auto once = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) {
            const std::size_t count = std::min<std::size_t>({into.size(), 333, bytes.size() - at});
            std::memcpy(into.data(), bytes.data() + at, count);
            at += count;
            return count;
        },
        {}, options);
    EXPECT_TRUE(same_bits(read_samples<float>(once), read_samples<float>(memory)));
}

// Opened for Opened samples, a stream refuses a read (or read_all) into Asked ones before
// anything is read, and then reads on as if it had not been asked.
template <typename Opened, typename Asked>
void expect_refused(const Bytes& bytes, bool read_all, const std::string& message)
{
    SCOPED_TRACE(read_all ? "read_all" : "read");
    const auto options = library_options(true, std::is_same_v<Opened, float> ? SampleType::float32
                                                                             : SampleType::int16);
    auto stream = mpeg_audio::Stream::open_memory(bytes, options);
    bool consumed = false;
    try {
        std::vector<Asked> pcm(1152);
        if (read_all)
            stream.read_all(std::function<void(std::span<const Asked>)>(
                                [&](std::span<const Asked>) { consumed = true; }),
                            3);
        else
            stream.read(std::span(pcm));
        ADD_FAILURE() << "not refused";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_EQ(error.what(), message);
    }
    EXPECT_FALSE(consumed);
    EXPECT_EQ(stream.position(), 0u);
    auto fresh = mpeg_audio::Stream::open_memory(bytes, options);
    EXPECT_TRUE(same_bits(read_samples<Opened>(stream), read_samples<Opened>(fresh)));
}

TEST(LibraryFloat, AReadOfTheOtherSampleTypeIsRefused)
{
    const Bytes bytes = read_file(vector_path("conformance/l2-fl10.bit"));
    const std::string floats_refused = "the stream was opened for 16-bit samples: a read of "
                                       "float samples is refused (the options choose the sample "
                                       "type)";
    const std::string shorts_refused = "the stream was opened for float samples: a read of "
                                       "16-bit samples is refused (the options choose the sample "
                                       "type)";
    for (const bool read_all : {false, true}) {
        expect_refused<std::int16_t, float>(bytes, read_all, floats_refused);
        expect_refused<float, std::int16_t>(bytes, read_all, shorts_refused);
    }
}

}  // namespace
