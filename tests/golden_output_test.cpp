// Every speed-up must leave the output as it was, byte for byte: the decoded PCM of each
// conformance, intensity, generated and long stream, through the loaded image, against the
// SHA-256 that the plain implementation (commit 00436ad, before any optimisation) gave, or
// that a later mend of the decoding gave where it says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "addon_test_host.h"
#include "sha256.h"

namespace {

// Decodes each listed stream through decode_stream_file, hashes the whole PCM and compares the
// digest with the one stored beside the stream's path. The instantiation turns each Golden into
// one run of the parameterised test, named after the stream's file. A failure says that the output
// changed, not where. The hash helper has its own test on known messages, the first to look at
// when all the streams fail together.
struct Golden {
    // Resolved by vector_path. Its stem must differ from that of every other entry, because the
    // test name is made from the stem alone.
    const char* stream;
    // Lower-case hexadecimal digits, compared as they stand, so upper-case ones would not match.
    const char* sha256;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Golden's namespace.
// Without it a parameter would be printed as the raw bytes of two pointers.
void PrintTo(const Golden& golden, std::ostream* out)
{
    *out << golden.stream;
}

class GoldenOutput : public testing::TestWithParam<Golden> {};

TEST_P(GoldenOutput, DecodesToTheSamePcmAsThePlainImplementation)
{
    // The output is gathered whole before hashing, so the digest covers its length too: one extra
    // sample at the end fails the test.
    const Bytes pcm = decode_stream_file(vector_path(GetParam().stream));
    // ASSERT ends this stream's test here; otherwise a decode that gave nothing would show only as
    // one more digest mismatch.
    ASSERT_FALSE(pcm.empty());
    EXPECT_EQ(sha256_hex(pcm), GetParam().sha256);
}

// l3-he_32khz and l3-he_48khz share one digest, so their expected PCM is the same byte for byte.
// That is no conflict, because only the test names have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Streams, GoldenOutput,
    testing::Values(
        Golden{"conformance/l1-fl1.bit",
               "39824d08b46a638f815bd20007dcf40590ae61f04edd3b87db8618b41b5f8628"},
        Golden{"conformance/l1-fl2.bit",
               "3700a7a1405911e2befd6c6f9681fec1ee1a494fd03eea2cf59f5a637e18b928"},
        Golden{"conformance/l1-fl3.bit",
               "afb1360c314cdc90379778636adf34b7513d0e4b336e87393776fa700ae48c79"},
        Golden{"conformance/l1-fl4.bit",
               "77a1b999ab0bba7f60d882dc3a24f593a194708334ff50664c3dc11e42012da2"},
        Golden{"conformance/l1-fl5.bit",
               "ecba636493d35dc968c73d9a4a94ac325fe02238e819ae6b5e4b15a368af37e9"},
        Golden{"conformance/l1-fl6.bit",
               "10fca0544f6b23ff80bd637727580a7874ec92f73e226bfd4feac55edb365dae"},
        Golden{"conformance/l1-fl8.bit",
               "746735bbe875ee86d459391308e46f6e55716eb97e8b98772eb6811638893d5e"},
        Golden{"conformance/l2-fl10.bit",
               "01146b968aa52a0cdb0891aa7a4c23a44ad040c06d4ec83c3f458a77a88f0356"},
        Golden{"conformance/l2-fl11.bit",
               "01c42f55e37bda0fe494dc1999cded47b585e82c6f6e0d7d74950310c50446f7"},
        Golden{"conformance/l2-fl12.bit",
               "0488263e757030667de75142ad51b5c8cc1a34af13addfb5bea9f29bf5cf2210"},
        Golden{"conformance/l2-fl13.bit",
               "5e6bdc0e28be0db7c294db9f427bb5066bea1ce5c58a17769e4f8fd971db94f7"},
        Golden{"conformance/l2-fl14.bit",
               "2d55345a1ff9d2afd7bfe88ec7710f4caa9a0535a39f93f2c0232899ec5c495f"},
        Golden{"conformance/l2-fl15.bit",
               "6b83d0012d5a95b9ed3aed694724cbb4e501bdf003b722b7263b209793c4fd75"},
        Golden{"conformance/l2-test32.bit",
               "568ac3aa21446037edb9e31256afc3e3e3e668ca7a6aa7702734feed7d9e53f9"},
        Golden{"conformance/l3-compl.bit",
               "ad434e190526ca34ca050accc6216051bcc5476e58837eb2101f4f43b567e807"},
        Golden{"conformance/l3-he_32khz.bit",
               "97dc622dd20dd76a276d058a00d71b4626ae40c4cbba26e272685a1fa4dce74c"},
        Golden{"conformance/l3-he_48khz.bit",
               "97dc622dd20dd76a276d058a00d71b4626ae40c4cbba26e272685a1fa4dce74c"},
        Golden{"conformance/l3-he_mode.bit",
               "a5f04fd68ceb0701241977131e30262b8dbd773ed8a18e56d0b2498ec02cac21"},
        Golden{"conformance/l3-hecommon.bit",
               "e32feb943673539c148c4d35372d29ad649a256589b73397ac94d8bdc0508862"},
        Golden{"conformance/l3-si.bit",
               "70b36efd13e4c07c102c79202021220f87813b2381acfacae9d9fb8550491ba1"},
        Golden{"conformance/l3-si_block.bit",
               "62f6b71c8aa5a9821c2db376c8c76d354f7e323ae0a874b031302851320f7197"},
        Golden{"conformance/l3-si_huff.bit",
               "4dc84da546ec722bef94913dc25d34feab0eaac6eb45424985eaeb67be1f5a38"},
        Golden{"conformance/l3-sin1k0db.bit",
               "42c3f5b66987ad7bb0d5a959318e1a059ec0c3321bea25cd969a71fc5630a097"},
        Golden{"conformance/M2L3_bitrate_16_all.bit",
               "dea8c5f306bdda18043875db20059dc0295e417a79ef6f414106536aa037b749"},
        Golden{"conformance/M2L3_bitrate_22_all.bit",
               "32c91697bcde6b84076178af10af128a8ad9050b3ac34a7582c9c781cdb15975"},
        Golden{"conformance/M2L3_compl24.bit",
               "676cec63da9f364fa6e22a93d98d6da816fe04203aabb8c3b27dbc141f7ba8fa"},
        // Pinned when MPEG-2 intensity stereo was mended: within 1 of its reference.
        Golden{"intensity/l3-test45.bit",
               "b27942b555f061a1e13d0caa46e1dda13e1fbaa44da533a45f2923fbe24beaf3"},
        // MPEG-2.5 has no conformance streams; these cover its rates.
        Golden{"generated/shine-8000-mono.mp3",
               "cced9944a2d85cc11d2b0b65b3febee63b4f847a029e321b7ce3073f2744d4f0"},
        Golden{"generated/shine-11025-stereo.mp3",
               "2a74fe7f8984db82d0a44ac9afb9ec7c1de86c2e861c1a14d14ce2da9688b0de"},
        Golden{"generated/shine-12000-stereo.mp3",
               "b518e544114d26f18b5ef95ecbb5493f54eb5a788b4adefcb5eb6cc90e4ebadc"},
        Golden{"long/MEANDR90.mp3",
               "5b048deb67ef22259fdf67bf783e667f76369f84a1023c5f56923f39dcac08b9"},
        Golden{"long/MEANDR_PHASE0.mp3",
               "66ef4c0835273ae671787c69d927527d3057302a9cdf52520344646a21abf672"},
        Golden{"long/music_128k.mp3",
               "f0a7ead276ef4ccf8dd760c2226ba24d307ef4f36c80015a394c17db85623b2a"},
        Golden{"long/MEANDR_PHASE90.mp3",
               "a41ebe7ce01ba0962cb8b98040acec9f8146dbd26c038f10d596720ea5ea1b5f"},
        Golden{"long/MIPSTest.mp3",
               "0b0272d248ba9bc8aa76c2ae0250bf069af597bb774120e3ea8911e7a609cf4b"},
        Golden{"long/noise_meandr.mp3",
               "ef184dd69426f003c87f96ad7139569e7d94e12284313f8410ad8cafffb0f3de"}),
    [](const testing::TestParamInfo<Golden>& info) {
        // stem() drops the directory and the last extension: "conformance/l1-fl1.bit" gives
        // "l1-fl1". Equal stems in two directories would give the same name twice, which
        // GoogleTest refuses.
        std::string name = std::filesystem::path(info.param.stream).stem().string();
        // Parameter names may hold only letters, digits and underscores, so "l1-fl1" ends as
        // "l1_fl1". The lambda takes unsigned char because isalnum is undefined for the negative
        // values a plain char can hold.
        std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// The FIPS 180-4 examples: one block, and a message whose padding needs a second block.
TEST(Sha256, MatchesTheStandardsExamples)
{
    // 3 message bytes, 1 marker byte and 8 length bytes make 12, well inside a 64-byte block.
    const std::string one_block = "abc";
    // 56 message bytes, 1 marker byte and 8 length bytes make 65, one more than a block holds.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // Pointer and length are passed together, so the string's terminating zero is not hashed. The
    // two adjacent literals join into one digest of 64 digits.
    EXPECT_EQ(sha256_hex({reinterpret_cast<const std::uint8_t*>(one_block.data()), one_block.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9c" "b410ff61f20015ad");
    EXPECT_EQ(sha256_hex({reinterpret_cast<const std::uint8_t*>(two_blocks.data()), two_blocks.size()}),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167" "f6ecedd419db06c1");
}

}  // namespace
