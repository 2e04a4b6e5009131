// A stream cut short at any byte, as by a broken download: the host decodes the whole frames
// before the cut, exactly as in the whole stream, or says clearly that nothing is decodable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <string>

#include "addon_test_host.h"
#include "host_error.h"

using namespace mpa_host;

namespace {

// The PCM of the stream's bytes, or nothing when the host finds no decodable stream in them.
std::optional<Bytes> decode_bytes(std::span<const std::uint8_t> bytes)
{
    MemorySource source(bytes);
    FrameScanner frames(source);
    Chunker chunks(frames);
    try {
        AddonDecoder decoder(addon_image(), chunks);
        Bytes pcm;
        while (const auto buffer = decoder.next())
            pcm.insert(pcm.end(), buffer->bytes.begin(), buffer->bytes.end());
        return pcm;
    } catch (const HostError&) {
        return std::nullopt;
    }
}

struct CutCase {
    std::string stream;
    std::size_t length;  // the stream's first bytes, cut at every one of them
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << "the first " << c.length << " bytes of " << c.stream;
}

class Truncation : public testing::TestWithParam<CutCase> {};

TEST_P(Truncation, EveryCutDecodesAPrefixOfTheWholeStreamThatGrowsWithTheCut)
{
    Bytes stream = read_file(vector_path(GetParam().stream));
    ASSERT_GE(stream.size(), GetParam().length);
    stream.resize(GetParam().length);
    const auto whole = decode_bytes(stream);
    ASSERT_TRUE(whole.has_value());
    ASSERT_FALSE(whole->empty());

    std::size_t decoded_before = 0;
    for (std::size_t cut = 0; cut < stream.size(); cut++) {
        const auto pcm = decode_bytes(std::span(stream).first(cut));
        if (!pcm) {
            ASSERT_EQ(decoded_before, 0u) << "cut at " << cut << " lost a stream decoded before";
            continue;
        }
        ASSERT_GE(pcm->size(), decoded_before) << "cut at " << cut;
        ASSERT_LE(pcm->size(), whole->size()) << "cut at " << cut;
        ASSERT_TRUE(std::equal(pcm->begin(), pcm->end(), whole->begin())) << "cut at " << cut;
        decoded_before = pcm->size();
    }
}

// One stream of each layer, the lower sampling rates, and a stream behind a VBR header frame.
INSTANTIATE_TEST_SUITE_P(Streams, Truncation,
                         testing::Values(CutCase{"conformance/l1-fl4.bit", 2352},
                                         CutCase{"conformance/l2-fl13.bit", 4096},
                                         CutCase{"conformance/l3-si.bit", 4096},
                                         CutCase{"generated/shine-22050-stereo.mp3", 3072},
                                         CutCase{"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
                                                 4096}),
                         [](const testing::TestParamInfo<CutCase>& test) {
                             std::string name = std::filesystem::path(test.param.stream).stem();
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](unsigned char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
