// A whole stream in one call: mpa_decode_file, mpa_decode_memory and C++ decode_file give what
// reading the stream gives, with its facts, and keep what decoded before a failure.
#include <gtest/gtest.h>

#include <cstddef>

#include <string>
#include <vector>

#include "library_test_host.h"
#include "mpeg_audio.h"

using namespace mpa_host;

namespace {

// The tests here decode whole streams with the one-call functions and hold the result, bit for
// bit, against what a Stream opened on the same file delivers through streamed(). A C result
// struct is prepared by sized(), filled by a decode call, looked at through pcm_of() and given
// back with mpa_decoded_free. The failure test uses one struct for two calls, with a free between
// them. The facts' strings point into the decoded struct's memory, so they have to be read before
// that free.
const char* const STREAMS[] = {
    "conformance/l1-fl2.bit",
    "conformance/l2-fl10.bit",
    "conformance/l3-si.bit",
    "generated/shine-22050-stereo.mp3",
    "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
};

mpa_options c_options(int samples)
{
    // The defaults go in first, so that they cannot overwrite the two fields set after them.
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    options.samples = samples;
    return options;
}

// A size below the real one plays a caller built with a shorter struct. The object itself is still
// whole and zeroed.
template <typename Struct>
Struct sized(std::size_t size = sizeof(Struct))
{
    Struct empty{};
    empty.struct_size = size;
    return empty;
}

template <typename Sample>
std::vector<Sample> pcm_of(const mpa_decoded& decoded)
{
    const auto* pcm = static_cast<const Sample*>(decoded.pcm);
    // Frames count samples per channel, so 1152 stereo frames are 2304 values. A result with no
    // pcm and 0 frames gives an empty vector.
    return {pcm, pcm + decoded.frames * static_cast<std::uint64_t>(decoded.channels)};
}

// What a Stream reads of the stream, up to its end or its failure.
template <typename Sample>
std::vector<Sample> streamed(const std::string& vector)
{
    const auto type = std::is_same_v<Sample, float> ? mpeg_audio::SampleType::float32
                                                    : mpeg_audio::SampleType::int16;
    auto stream = mpeg_audio::Stream::open_file(vector_path(vector), library_options(true, type));
    std::vector<Sample> out;
    // The block is cut to whole sample frames: one or two channels leave it at 4096, three would
    // make it 4095.
    std::vector<Sample> block(4096 - 4096 % static_cast<std::size_t>(stream.channels()));
    try {
        // Samples are appended to out as they are read, so those before a failure survive the
        // throw and can be compared with a partial one-call result.
        read_samples_into(stream, out, block, SIZE_MAX);
    } catch (const mpeg_audio::Error&) {
    }
    return out;
}

TEST(LibraryOneCall, GivesWhatReadingGivesWithTheFacts)
{
    for (const char* vector : STREAMS) {
        SCOPED_TRACE(vector);
        const Bytes bytes = read_file(vector_path(vector));
        for (const int samples : {MPA_SAMPLES_INT16, MPA_SAMPLES_FLOAT32}) {
            const mpa_options options = c_options(samples);
            auto from_file = sized<mpa_decoded>();
            auto from_memory = sized<mpa_decoded>();
            auto facts = sized<mpa_facts>();
            EXPECT_EQ(mpa_decode_file(vector_path(vector).c_str(), &options, &from_file, &facts),
                      MPA_OK);
            // The facts are optional: this call passes null for them and must still succeed.
            EXPECT_EQ(
                mpa_decode_memory(bytes.data(), bytes.size(), &options, &from_memory, nullptr),
                MPA_OK);
            EXPECT_STREQ(from_file.message, "");
            EXPECT_EQ(from_file.frames, facts.samples);
            EXPECT_EQ(from_file.channels, facts.channels);
            EXPECT_EQ(from_file.sample_rate, facts.sample_rate);
            EXPECT_EQ(from_file.samples, samples);
            // pcm is untyped, so the cast in pcm_of has to match the sample type asked for in the
            // options.
            if (samples == MPA_SAMPLES_INT16) {
                EXPECT_TRUE(
                    same_bits(pcm_of<std::int16_t>(from_file), streamed<std::int16_t>(vector)));
                EXPECT_TRUE(
                    same_bits(pcm_of<std::int16_t>(from_memory), pcm_of<std::int16_t>(from_file)));
            } else {
                EXPECT_TRUE(same_bits(pcm_of<float>(from_file), streamed<float>(vector)));
                EXPECT_TRUE(same_bits(pcm_of<float>(from_memory), pcm_of<float>(from_file)));
            }
            mpa_decoded_free(&from_file);
            mpa_decoded_free(&from_memory);
            EXPECT_EQ(from_file.pcm, nullptr);
            EXPECT_EQ(from_file.message, nullptr);
        }
        const auto decoded = mpeg_audio::decode_file(vector_path(vector), library_options());
        EXPECT_TRUE(same_bits(decoded.samples, streamed<std::int16_t>(vector)));
        // The facts count sample frames, while the vector holds the channels interleaved, hence
        // the factor.
        EXPECT_EQ(decoded.facts.samples * static_cast<std::uint64_t>(decoded.channels),
                  decoded.samples.size());
        const auto floats = mpeg_audio::decode_file<float>(vector_path(vector), library_options());
        EXPECT_TRUE(same_bits(floats.samples, streamed<float>(vector)));
    }
}

TEST(LibraryOneCall, AFailureSaysWhyAndKeepsWhatDecodedBeforeIt)
{
    const mpa_options options = c_options(MPA_SAMPLES_INT16);
    auto decoded = sized<mpa_decoded>();
    EXPECT_EQ(mpa_decode_file("no/such.mp3", &options, &decoded, nullptr), MPA_ERROR_OPEN);
    EXPECT_NE(std::string(decoded.message).find("no/such.mp3"), std::string::npos)
        << decoded.message;
    EXPECT_EQ(decoded.pcm, nullptr);
    EXPECT_EQ(decoded.frames, 0u);
    // A failed result still carries a message, so it is freed too before the struct is used again.
    // No new sized() follows, so struct_size has to outlive the free.
    mpa_decoded_free(&decoded);

    // The sampling rate changes part-way: what decoded before the change comes with the error.
    const char* changing = "streams/l3-rate-change.bit";
    EXPECT_EQ(mpa_decode_file(vector_path(changing).c_str(), &options, &decoded, nullptr),
              MPA_ERROR_FORMAT_CHANGE);
    EXPECT_NE(std::string(decoded.message).find("sampling rate"), std::string::npos)
        << decoded.message;
    const Samples before = streamed<std::int16_t>(changing);
    EXPECT_GT(before.size(), 0u);
    EXPECT_TRUE(same_bits(pcm_of<std::int16_t>(decoded), before));
    mpa_decoded_free(&decoded);
    // The C++ form throws here, so its caller gets the error and not the samples before it.
    EXPECT_THROW(mpeg_audio::decode_file(vector_path(changing), library_options()),
                 mpeg_audio::Error);

    // The shortest struct taken ends just before facts_text, as the last test shows; one byte less
    // is refused.
    auto too_small = sized<mpa_decoded>(offsetof(mpa_decoded, facts_text) - 1);
    EXPECT_EQ(mpa_decode_file(vector_path(STREAMS[0]).c_str(), &options, &too_small, nullptr),
              MPA_ERROR_ARGUMENT);
    EXPECT_EQ(mpa_decode_memory(nullptr, 0, &options, nullptr, nullptr), MPA_ERROR_ARGUMENT);
    mpa_decoded_free(nullptr);
}

// The tags' text of the facts outlives the stream, in the decoded's memory; a caller built
// before mpa_decoded held it gets none.
TEST(LibraryOneCall, TheFactsTextIsTheDecodedsToFree)
{
    const mpa_options options = c_options(MPA_SAMPLES_INT16);
    const std::string tagged = vector_path("streams/l3-nonstandard-id3v2.bit").string();
    auto decoded = sized<mpa_decoded>();
    auto facts = sized<mpa_facts>();
    ASSERT_EQ(mpa_decode_file(tagged.c_str(), &options, &decoded, &facts), MPA_OK);
    ASSERT_NE(facts.title, nullptr);
    EXPECT_STREQ(facts.title, "test title");
    // Both are the same pointer, so facts.title dangles once decoded is freed.
    EXPECT_EQ(facts.title, decoded.facts_text);
    EXPECT_EQ(facts.artist, nullptr);
    mpa_decoded_free(&decoded);
    EXPECT_EQ(decoded.facts_text, nullptr);

    // This size is accepted, but leaves no field to own the text, so the title must come back
    // null.
    auto earlier = sized<mpa_decoded>(offsetof(mpa_decoded, facts_text));
    ASSERT_EQ(mpa_decode_file(tagged.c_str(), &options, &earlier, &facts), MPA_OK);
    // facts still held the first call's pointer, so null here also shows that the second call
    // wrote the field.
    EXPECT_EQ(facts.title, nullptr);
    mpa_decoded_free(&earlier);
}

}  // namespace
