// A stream whose channel count changes keeps one count in its output: a file's, the most its
// frames have; a source read once, its first frame's; or the one the options force. A mono
// frame in a stereo output is its samples in both channels, a stereo frame in a mono output
// the mean of its two, taken before the 16-bit rounding; left and right take one of two.
// l3-he_mode: 10 mono frames, 10 dual channel, 10 stereo, 80 joint stereo, 18 mono.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "library_test_host.h"

using namespace mpa_host;

namespace {

using mpeg_audio::Channels;
using mpeg_audio::SampleType;

constexpr std::size_t FRAME = 1152;
constexpr std::size_t FRAMES = 128;
const char* const HE_MODE = "conformance/l3-he_mode.bit";

// The channel count of each frame of l3-he_mode.
int he_mode_channels(std::size_t frame)
{
    return frame < 10 || frame >= 110 ? 1 : 2;
}

mpeg_audio::Options options_for(Channels channels, SampleType samples = SampleType::int16)
{
    mpeg_audio::Options options = library_options(true, samples);
    options.channels = channels;
    return options;
}

// Opened from a file, or from a read function without seeking, as standard input is read.
mpeg_audio::Stream open_as(const Bytes& bytes, bool once, const mpeg_audio::Options& options)
{
    if (!once)
        return mpeg_audio::Stream::open_memory(bytes, options);
    auto at = std::make_shared<std::size_t>(0);
    return mpeg_audio::Stream::open_callback(
        [&bytes, at](std::span<std::uint8_t> into) {
            const std::size_t count = std::min<std::size_t>({into.size(), 777, bytes.size() - *at});
            std::memcpy(into.data(), bytes.data() + *at, count);
            *at += count;
            return count;
        },
        {}, options);
}

template <typename Sample>
std::vector<Sample> decoded(const Bytes& bytes, bool once, Channels channels, int* count = nullptr)
{
    auto stream = open_as(bytes, once,
                          options_for(channels, std::is_same_v<Sample, float> ? SampleType::float32
                                                                              : SampleType::int16));
    if (count)
        *count = stream.channels();
    return read_samples<Sample>(stream);
}

// One channel of two, or their mean, of interleaved stereo floats.
std::vector<float> mono_of(const std::vector<float>& stereo, Channels channels)
{
    std::vector<float> mono(stereo.size() / 2);
    for (std::size_t i = 0; i < mono.size(); i++) {
        const float left = stereo[2 * i];
        const float right = stereo[2 * i + 1];
        mono[i] = channels == Channels::left    ? left
                  : channels == Channels::right ? right
                                                : float(0.5 * (double(left) + double(right)));
    }
    return mono;
}

std::vector<float> stereo_of(const std::vector<float>& mono)
{
    std::vector<float> stereo;
    for (const float sample : mono)
        stereo.insert(stereo.end(), {sample, sample});
    return stereo;
}

const Bytes& he_mode()
{
    static const Bytes bytes = read_file(vector_path(HE_MODE));
    return bytes;
}

TEST(ChannelChange, AFileIsStereoThroughoutAndMatchesTheReference)
{
    int channels = 0;
    const Samples pcm = decoded<std::int16_t>(he_mode(), false, Channels::as_stream, &channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(pcm.size(), FRAMES * FRAME * 2);
    const std::vector<std::int16_t> reference =
        samples_of(read_file(vector_path("conformance/l3-he_mode.pcm")));
    std::size_t at = 0;
    int worst = 0;
    for (std::size_t frame = 0; frame < FRAMES; frame++) {
        for (std::size_t i = 0; i < FRAME; i++) {
            const std::size_t out = 2 * (frame * FRAME + i);
            if (he_mode_channels(frame) == 1) {
                ASSERT_EQ(pcm[out], pcm[out + 1]) << "frame " << frame;
                worst = std::max(worst, std::abs(pcm[out] - reference.at(at++)));
            } else {
                worst = std::max(worst, std::abs(pcm[out] - reference.at(at++)));
                worst = std::max(worst, std::abs(pcm[out + 1] - reference.at(at++)));
            }
        }
    }
    EXPECT_EQ(at, reference.size());
    EXPECT_LE(worst, 1);
}

TEST(ChannelChange, TheFactsSayWhatTheOutputIsAndWhereTheStreamChanges)
{
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "read once" : "file");
        auto stream = open_as(he_mode(), once, options_for(Channels::as_stream));
        read_samples(stream);
        const mpeg_audio::Facts& facts = stream.facts();
        EXPECT_EQ(facts.channels, once ? 1 : 2);
        EXPECT_EQ(facts.frames, FRAMES);
        EXPECT_EQ(facts.samples, FRAMES * FRAME);
        EXPECT_FALSE(facts.format_change);
        ASSERT_TRUE(facts.channel_change);
        EXPECT_EQ(facts.channel_change->sample, 10 * FRAME);
        EXPECT_EQ(facts.channel_change->byte_offset, 4179u);
        EXPECT_EQ(facts.channel_change->what_changes,
                  "the channel count changes from 1 to 2 at 0.261 s (byte 4179)");
    }
    auto stereo = mpeg_audio::Stream::open_file(vector_path("conformance/l2-fl10.bit"),
                                                options_for(Channels::as_stream));
    EXPECT_FALSE(stereo.facts().channel_change);
}

// Read once, the first frame's count holds: the stereo frames are mixed down to the mean of
// the file's two channels, bit for bit as floats and when rounded; the mono frames are the
// file's, bit for bit. Forced to one channel, the file gives the same.
TEST(ChannelChange, ReadOnceTheFirstFramesCountHoldsAndStereoIsMixedDown)
{
    const std::vector<float> file_floats = decoded<float>(he_mode(), false, Channels::as_stream);
    const std::vector<float> mean = mono_of(file_floats, Channels::as_stream);
    for (const bool once : {true, false}) {
        SCOPED_TRACE(once ? "read once" : "file forced to one channel");
        const Channels asked = once ? Channels::as_stream : Channels::mono;
        int channels = 0;
        const std::vector<float> floats = decoded<float>(he_mode(), once, asked, &channels);
        EXPECT_EQ(channels, 1);
        EXPECT_TRUE(same_bits(floats, mean));
        EXPECT_EQ(decoded<std::int16_t>(he_mode(), once, asked), samples16_of(mean, std::round));
    }
}

// Forced to two channels, a source read once gives the file's output, and a mono stream its
// samples in both channels.
TEST(ChannelChange, ForcedToStereoMonoIsCopiedToBothChannels)
{
    EXPECT_EQ(decoded<std::int16_t>(he_mode(), true, Channels::stereo),
              decoded<std::int16_t>(he_mode(), false, Channels::as_stream));
    const Bytes mono = read_file(vector_path("conformance/l3-si.bit"));
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "read once" : "file");
        int channels = 0;
        const std::vector<float> copied = decoded<float>(mono, once, Channels::stereo, &channels);
        EXPECT_EQ(channels, 2);
        EXPECT_TRUE(same_bits(copied, stereo_of(decoded<float>(mono, once, Channels::as_stream))));
    }
}

// Left and right take one channel of a stereo or dual-channel frame, and a mono frame as it is.
TEST(ChannelChange, LeftAndRightTakeOneChannel)
{
    for (const char* name : {HE_MODE, "conformance/l2-fl10.bit", "streams/ILL2_dual.bit"}) {
        const Bytes bytes = read_file(vector_path(name));
        const std::vector<float> stereo = decoded<float>(bytes, false, Channels::stereo);
        for (const Channels side : {Channels::left, Channels::right}) {
            for (const bool once : {false, true}) {
                SCOPED_TRACE(std::string(name) + (side == Channels::left ? " left" : " right") +
                             (once ? " read once" : " file"));
                int channels = 0;
                const std::vector<float> taken = decoded<float>(bytes, once, side, &channels);
                EXPECT_EQ(channels, 1);
                EXPECT_TRUE(same_bits(taken, mono_of(stereo, side)));
                EXPECT_EQ(decoded<std::int16_t>(bytes, once, side),
                          samples16_of(mono_of(stereo, side), std::round));
            }
        }
    }
}

// A seek lands, bit for bit, where a read from the start has it, across every change.
TEST(ChannelChange, SeeksAreExactAcrossTheChanges)
{
    for (const Channels channels : {Channels::as_stream, Channels::mono}) {
        SCOPED_TRACE(channels == Channels::mono ? "mono" : "as the stream");
        auto stream = mpeg_audio::Stream::open_memory(he_mode(), options_for(channels));
        const Samples whole = read_samples(stream);
        const auto width = static_cast<std::size_t>(stream.channels());
        std::vector<std::uint64_t> targets;
        for (const std::uint64_t boundary : {10, 20, 30, 110})
            for (const std::int64_t step : {-1, 0, 1})
                targets.push_back(boundary * FRAME + static_cast<std::uint64_t>(step));
        std::mt19937 random(18);
        for (int i = 0; i < 8; i++)
            targets.push_back(random() % (FRAMES * FRAME - 1));
        for (const std::uint64_t target : targets) {
            SCOPED_TRACE(target);
            stream.seek(target);
            const Samples got = read_samples(stream, 3000);
            const std::size_t count =
                std::min<std::size_t>(got.size(), whole.size() - target * width);
            ASSERT_GT(count, 0u);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count),
                                   whole.begin() + static_cast<std::ptrdiff_t>(target * width)));
        }
    }
}

// Through the C API: the options' channels, and a value that names none refused.
TEST(ChannelChange, TheCApiTakesTheChannelsAsTheCppApi)
{
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    EXPECT_EQ(options.channels, MPA_CHANNELS_AS_STREAM);
    options.addon = MPA_ADDON_PATH;
    options.channels = MPA_CHANNELS_RIGHT;
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_memory(he_mode().data(), he_mode().size(), &options, &stream), MPA_OK);
    EXPECT_EQ(mpa_channels(stream), 1);
    std::vector<std::int16_t> pcm(FRAMES * FRAME + 10);
    std::size_t got = 0;
    ASSERT_EQ(mpa_read(stream, pcm.data(), pcm.size(), &got), MPA_OK);
    pcm.resize(got);
    EXPECT_EQ(pcm, decoded<std::int16_t>(he_mode(), false, Channels::right));
    mpa_close(stream);
    options.channels = 5;
    EXPECT_EQ(mpa_open_memory(he_mode().data(), he_mode().size(), &options, &stream),
              MPA_ERROR_ARGUMENT);
    EXPECT_STREQ(mpa_error_message(stream), "the options' channels 5 name no channel count: "
                                            "MPA_CHANNELS_AS_STREAM (0) to MPA_CHANNELS_RIGHT (4)");
    mpa_close(stream);
}

}  // namespace
