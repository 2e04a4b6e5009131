// The tagged streams of the test vectors decode through the host's pipeline to exactly their
// audio: the PCM of the same stream with its tags stripped. Streams that hold no audio say so.
#include <gtest/gtest.h>

#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

struct TaggedCase {
    const char* stream;
    const char* untagged;  // the same audio without tags, or null when there is none
    const char* error;     // what is said when there is no audio
};

void PrintTo(const TaggedCase& c, std::ostream* out)
{
    *out << c.stream;
}

class TaggedStream : public testing::TestWithParam<TaggedCase> {};

TEST_P(TaggedStream, DecodesToExactlyItsAudio)
{
    const TaggedCase& c = GetParam();
    const PipelineResult tagged = decode_through_pipeline(read_file(vector_path(c.stream)));
    if (!c.untagged) {
        ASSERT_TRUE(tagged.error.has_value());
        EXPECT_NE(tagged.error->find(c.error), std::string::npos) << *tagged.error;
        EXPECT_FALSE(tagged.format.has_value()) << "no output is opened for a stream without audio";
        return;
    }
    ASSERT_FALSE(tagged.error.has_value()) << *tagged.error;
    const PipelineResult untagged = decode_through_pipeline(read_file(vector_path(c.untagged)));
    ASSERT_FALSE(untagged.error.has_value()) << *untagged.error;
    ASSERT_FALSE(untagged.pcm.empty());
    EXPECT_TRUE(tagged.pcm == untagged.pcm);
    EXPECT_TRUE(tagged.finished);
}

// l3-compl-cut is the one 48 kHz mono frame that the ID3v1, ID3v2 and APE streams wrap.
INSTANTIATE_TEST_SUITE_P(
    Streams, TaggedStream,
    testing::Values(
        TaggedCase{"streams/l3-nonstandard-id3v1.bit", "streams/l3-compl-cut.bit", nullptr},
        TaggedCase{"streams/l3-nonstandard-id3v2.bit", "streams/l3-compl-cut.bit", nullptr},
        TaggedCase{"streams/l3-nonstandard-apetag.bit", "streams/l3-compl-cut.bit", nullptr},
        TaggedCase{"streams/l3-nonstandard-id3v2-only.bit", nullptr,
                   "no decodable MPEG audio stream: no MPEG audio frame"},
        TaggedCase{"streams/l3-nonstandard-vbrtag-only.bit", nullptr,
                   "a VBR header frame and no audio frames"},
        TaggedCase{"streams/l3-nonstandard-vbrtag-empty.bit", nullptr,
                   "a VBR header frame and no audio frames"},
        TaggedCase{"streams/l3-nonstandard-vbrtag-noframes.bit", nullptr,
                   "a VBR header frame and no audio frames"},
        TaggedCase{"streams/l3-nonstandard-vbrtag-corrupted.bit", nullptr,
                   "a VBR header frame and no audio frames"}),
    [](const testing::TestParamInfo<TaggedCase>& test) {
        std::string name = std::filesystem::path(test.param.stream).stem();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(TaggedStream, TheOneFrameOfTheWrappedStreamsComesOutWhole)
{
    const PipelineResult decoded =
        decode_through_pipeline(read_file(vector_path("streams/l3-compl-cut.bit")));
    ASSERT_TRUE(decoded.format.has_value());
    EXPECT_EQ(decoded.format->channels, 1);
    EXPECT_EQ(decoded.format->frame_rate, 48000);
    EXPECT_EQ(decoded.pcm.size(), 1152u * 2);
}

// Not decoded, the VBR header frame adds no silence: without gapless trimming the output is
// the add-on's PCM of the audio frames alone.
TEST(TaggedStream, TheVbrHeaderFrameIsNotDecoded)
{
    const Bytes stream = read_file(vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit"));
    constexpr std::size_t HEADER_FRAME = 417;
    // The add-on's own samples, to compare with its decoder's.
    const PipelineResult decoded =
        decode_through_pipeline(stream, false, mpeg_audio::Rounding::truncated);
    ASSERT_FALSE(decoded.error.has_value()) << *decoded.error;
    EXPECT_EQ(decoded.pcm.size(), 316u * 1152 * 4);

    const Bytes audio(stream.begin() + HEADER_FRAME, stream.end());
    MemorySource source(audio);
    FrameScanner frames(source);
    Chunker chunks(frames);
    AddonDecoder decoder(addon_image(), chunks);
    Bytes expected;
    while (const auto buffer = decoder.next())
        expected.insert(expected.end(), buffer->bytes.begin(), buffer->bytes.end());
    EXPECT_TRUE(decoded.pcm == expected);
}

}  // namespace
