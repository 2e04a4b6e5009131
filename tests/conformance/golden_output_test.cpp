// Every speed-up must leave the output as it was, byte for byte: the decoded PCM of each
// conformance, intensity, generated and long stream, through the loaded image, against the
// SHA-256 that the plain implementation (commit 00436ad, before any optimisation) gave, or
// that a later mend of the decoding gave where it says so. Beside it, the library's 16-bit
// output, the image's floats rounded to nearest, untrimmed; truncated, the library gives the
// image's own PCM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "addon_test_host.h"
#include "library_test_host.h"
#include "sha256.h"

using namespace mpa_host;

namespace {

// Pins decoded PCM to SHA-256 digests, so a single changed bit fails a test without the PCM itself
// having to be kept. Each row feeds three tests: one hashes what the loaded image decodes, the
// other two go through library_sha256, which opens the same stream with the library and hashes its
// samples. The image's digest serves two of them, for the image and for the truncating library,
// and so ties the two decoding paths together; the rounded digest stands for the library alone. A
// separate test holds the hash helper itself to published digests, since every other result here
// rests on it.
struct Golden {
    // Path below the vector folder, with its directory and extension. It both finds the file and,
    // through its stem, names the test.
    const char* stream;
    // Two tests read this digest, so a new value here must suit the image and the truncating
    // library alike.
    const char* sha256;          // of the image's 16-bit PCM
    // Differs from the image's digest because the image truncates toward zero: a sum of 1.7
    // becomes 1 there and 2 here, -1.7 becomes -1 and -2.
    const char* rounded_sha256;  // of the library's, rounded to nearest
    // The image's PCM changes its channel count, which the library's output keeps.
    bool channels_change = false;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Golden. Without it a failure would show the row as raw bytes instead of the stream's path.
void PrintTo(const Golden& golden, std::ostream* out)
{
    *out << golden.stream;
}

// Holds no fixture state; it only carries the row that GetParam returns, and its name ties the
// TEST_P bodies to the instantiation below.
class GoldenOutput : public testing::TestWithParam<Golden> {};

// A digest tells that the output changed, not by how much. For the conformance and intensity
// streams, the comparison with the reference PCM in the conformance test gives the size of the
// difference.
TEST_P(GoldenOutput, DecodesToTheSamePcmAsThePlainImplementation)
{
    // The PCM comes as bytes, so the hash also covers the byte order and the channel interleaving,
    // but not the sampling rate, which is no part of the data.
    const Bytes pcm = decode_stream_file(vector_path(GetParam().stream));
    // Stops here when nothing was decoded: even empty input has a valid digest, and the mismatch
    // would hide the real cause.
    ASSERT_FALSE(pcm.empty());
    // The comparison is of text, so the digests in the table must be in lower-case hex as the
    // helper writes them.
    EXPECT_EQ(sha256_hex(pcm), GetParam().sha256);
}

// The library's untrimmed 16-bit PCM, each sample rounded or truncated as asked.
std::string library_sha256(const char* stream, mpeg_audio::Rounding rounding)
{
    // False asks for untrimmed output. The truncated PCM has to equal the image's over its whole
    // length, so dropping even one sample at either end would change the digest.
    mpeg_audio::Options options = library_options(false);
    // Set before the options are handed to open_file; it is the only thing in which the two
    // library tests differ.
    options.rounding = rounding;
    auto decoded = mpeg_audio::Stream::open_file(vector_path(stream), options);
    // Reads the whole stream into a local that outlives the hashing below, which works on a
    // pointer into it.
    const Samples pcm = read_samples(decoded);
    // The hash takes bytes, hence two for each 16-bit sample: 1152 stereo sample pairs are 2304
    // samples and 4608 bytes. The samples are hashed as they lie in memory, in the host's byte
    // order.
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(pcm.data()), pcm.size() * 2});
}

// Runs for streams that change their channel count too, as its digest was taken from the library's
// own output and not from the image's.
TEST_P(GoldenOutput, TheLibraryRoundsToTheSamePcm)
{
    EXPECT_EQ(library_sha256(GetParam().stream, mpeg_audio::Rounding::nearest),
              GetParam().rounded_sha256);
}

// Compares two separate decoding paths through one digest: if this fails while the image's own
// test passes, the library's path is the one that moved.
TEST_P(GoldenOutput, TheLibraryTruncatesToTheImagesPcm)
{
    // For l3-he_mode the lengths alone differ. The image gives 28 mono and 100 stereo frames, (128
    // + 100) * 1152 = 262656 samples; the library gives two channels throughout, 128 * 2 * 1152 =
    // 294912. The skip returns from the test, so the digests are not compared.
    if (GetParam().channels_change)
        GTEST_SKIP() << "the library's output keeps one channel count";
    EXPECT_EQ(library_sha256(GetParam().stream, mpeg_audio::Rounding::truncated),
              GetParam().sha256);
}

// Rows without a fourth value keep channels_change false. l3-he_32khz and l3-he_48khz have equal
// digests in both columns: their PCM is the same and the sampling rate is not hashed.
INSTANTIATE_TEST_SUITE_P(
    Streams, GoldenOutput,
    testing::Values(Golden{"conformance/l1-fl1.bit",
                           "39824d08b46a638f815bd20007dcf40590ae61f04edd3b87db8618b41b5f8628",
                           "129ebcb2cacfca2f7276e24a45e1dc45f1834c4acc6c45456b6c157858905835"},
                    Golden{"conformance/l1-fl2.bit",
                           "3700a7a1405911e2befd6c6f9681fec1ee1a494fd03eea2cf59f5a637e18b928",
                           "f96a1c4055669092256f665d057ca3021833c3e6aed4476bf499d4f9b999825f"},
                    Golden{"conformance/l1-fl3.bit",
                           "afb1360c314cdc90379778636adf34b7513d0e4b336e87393776fa700ae48c79",
                           "cda2d233aac7af601005932f2706ee0a90bafceafa34c2875745531a53644f7f"},
                    Golden{"conformance/l1-fl4.bit",
                           "77a1b999ab0bba7f60d882dc3a24f593a194708334ff50664c3dc11e42012da2",
                           "17584d6885403d506c6741c50df62edc3fea171f578beba0a3175f9753f82c43"},
                    Golden{"conformance/l1-fl5.bit",
                           "ecba636493d35dc968c73d9a4a94ac325fe02238e819ae6b5e4b15a368af37e9",
                           "8117066d919ba1bf2971d37a6a818b48ec93178a471dab1a2b8c752965254d1b"},
                    Golden{"conformance/l1-fl6.bit",
                           "10fca0544f6b23ff80bd637727580a7874ec92f73e226bfd4feac55edb365dae",
                           "1da6fb81131735b56178ea803538996de143a7d03d10167878be37e686e42327"},
                    Golden{"conformance/l1-fl8.bit",
                           "746735bbe875ee86d459391308e46f6e55716eb97e8b98772eb6811638893d5e",
                           "361f86e8bf6f88a446c6be302efcb404e59b27f18c4a853baaa8f691bbdae8e3"},
                    Golden{"conformance/l2-fl10.bit",
                           "01146b968aa52a0cdb0891aa7a4c23a44ad040c06d4ec83c3f458a77a88f0356",
                           "3e5ff40db56571b1032acbda5b573403e4b49c7b0e1769aa1938ae5cf355f06e"},
                    Golden{"conformance/l2-fl11.bit",
                           "01c42f55e37bda0fe494dc1999cded47b585e82c6f6e0d7d74950310c50446f7",
                           "04d8ee31e0c7219cca082dcecf15593bfc94b6968a0b604d6495c85c3c024ef4"},
                    Golden{"conformance/l2-fl12.bit",
                           "0488263e757030667de75142ad51b5c8cc1a34af13addfb5bea9f29bf5cf2210",
                           "bd4d331267527b47651507b105b9b8e81eb39d38b0c6e63bbadf3345e63d2829"},
                    Golden{"conformance/l2-fl13.bit",
                           "5e6bdc0e28be0db7c294db9f427bb5066bea1ce5c58a17769e4f8fd971db94f7",
                           "611f3951765bf1f9632d4362caba065b6efb2c5063a5c5164f1bd85c2b42baef"},
                    Golden{"conformance/l2-fl14.bit",
                           "2d55345a1ff9d2afd7bfe88ec7710f4caa9a0535a39f93f2c0232899ec5c495f",
                           "78981c3dc5b2eb09e5d7eff2ab5cd052801d2617e98cd391dd630d75179d5004"},
                    Golden{"conformance/l2-fl15.bit",
                           "6b83d0012d5a95b9ed3aed694724cbb4e501bdf003b722b7263b209793c4fd75",
                           "b38fe74ab951108878bab296f2d54ae64700ead9e68d73c99ad4720773a9dd18"},
                    Golden{"conformance/l2-test32.bit",
                           "568ac3aa21446037edb9e31256afc3e3e3e668ca7a6aa7702734feed7d9e53f9",
                           "30f61f5bed051604246607d3fccfe598070d083bec0c09371682ee1ec1987fb4"},
                    Golden{"conformance/l3-compl.bit",
                           "ad434e190526ca34ca050accc6216051bcc5476e58837eb2101f4f43b567e807",
                           "5c0869a1f275150083be16d43f1bfdc941a62b020375a616dbd24c657ffd3a31"},
                    Golden{"conformance/l3-he_32khz.bit",
                           "97dc622dd20dd76a276d058a00d71b4626ae40c4cbba26e272685a1fa4dce74c",
                           "5bc5e18d53729831c2b0c041663c15801f824297ccdf1af0c0a1527c9dcefe23"},
                    Golden{"conformance/l3-he_48khz.bit",
                           "97dc622dd20dd76a276d058a00d71b4626ae40c4cbba26e272685a1fa4dce74c",
                           "5bc5e18d53729831c2b0c041663c15801f824297ccdf1af0c0a1527c9dcefe23"},
                    Golden{"conformance/l3-he_mode.bit",
                           "a5f04fd68ceb0701241977131e30262b8dbd773ed8a18e56d0b2498ec02cac21",
                           "354e047850b2fbd722b5d81caadcd9c742298daf03cd01b76e3df58f5a2f880b",
                           true},
                    Golden{"conformance/l3-hecommon.bit",
                           "e32feb943673539c148c4d35372d29ad649a256589b73397ac94d8bdc0508862",
                           "c6af0ba1f53965088b657ec0b35b4cb3ac9c3aac808c792340d3a3094bc80f92"},
                    Golden{"conformance/l3-si.bit",
                           "70b36efd13e4c07c102c79202021220f87813b2381acfacae9d9fb8550491ba1",
                           "3e1f3c8288c6688ba61d9b2bd7f79402aa2019b3a35116a1fe9f4d513f95ce17"},
                    Golden{"conformance/l3-si_block.bit",
                           "62f6b71c8aa5a9821c2db376c8c76d354f7e323ae0a874b031302851320f7197",
                           "80c6ee2123c840ffb7527737401cd1bd852f2c88bc14378ddf4513e7060a43e3"},
                    Golden{"conformance/l3-si_huff.bit",
                           "4dc84da546ec722bef94913dc25d34feab0eaac6eb45424985eaeb67be1f5a38",
                           "31fafef9961fd58a5123b098416fbd1d462e446d65fd674e7eed9dd312fd916e"},
                    Golden{"conformance/l3-sin1k0db.bit",
                           "42c3f5b66987ad7bb0d5a959318e1a059ec0c3321bea25cd969a71fc5630a097",
                           "e76b3bf294feab1d1139e6fbe9e584d141f95366565997136c8a60b091819340"},
                    Golden{"conformance/M2L3_bitrate_16_all.bit",
                           "dea8c5f306bdda18043875db20059dc0295e417a79ef6f414106536aa037b749",
                           "e2b2cd397b046c91eb346cb73c05bc869b31281b2b7c210f27fb84bb227c325e"},
                    Golden{"conformance/M2L3_bitrate_22_all.bit",
                           "32c91697bcde6b84076178af10af128a8ad9050b3ac34a7582c9c781cdb15975",
                           "c4b3ee443f87ac7487b278ac126bd8b88307c0f15ede2282336bc21127defd7a"},
                    Golden{"conformance/M2L3_compl24.bit",
                           "676cec63da9f364fa6e22a93d98d6da816fe04203aabb8c3b27dbc141f7ba8fa",
                           "219a14b4aaf0e1579b25a77e772438b215d811900a79db4f1a13f5fed68ec4f2"},
                    // Pinned when MPEG-2 intensity stereo was mended: within 1 of its reference.
                    Golden{"intensity/l3-test45.bit",
                           "b27942b555f061a1e13d0caa46e1dda13e1fbaa44da533a45f2923fbe24beaf3",
                           "28b15071e0de38030252910565f41829250812e3a0cd2c01f38e16aed4af9141"},
                    // MPEG-2.5 has no conformance streams; these cover its rates.
                    Golden{"generated/shine-8000-mono.mp3",
                           "cced9944a2d85cc11d2b0b65b3febee63b4f847a029e321b7ce3073f2744d4f0",
                           "d9ba1fc71324006070cbee872aa8ba055695b3b35f97f61ad9242698dfac6ce2"},
                    Golden{"generated/shine-11025-stereo.mp3",
                           "2a74fe7f8984db82d0a44ac9afb9ec7c1de86c2e861c1a14d14ce2da9688b0de",
                           "e1112409ea5f01eb34083e69d04cb8406f5dffa525d682c2b051041b6ceb4cc9"},
                    Golden{"generated/shine-12000-stereo.mp3",
                           "b518e544114d26f18b5ef95ecbb5493f54eb5a788b4adefcb5eb6cc90e4ebadc",
                           "ce941f45db139743ffa29e249cbfaff4374c53c5aa9e909f28b4ec35ddbc57e5"},
                    Golden{"long/MEANDR90.mp3",
                           "5b048deb67ef22259fdf67bf783e667f76369f84a1023c5f56923f39dcac08b9",
                           "f7c9bbc2464b821399576ad0b9f61556486177ca3ea7f6353f625037fc143b71"},
                    Golden{"long/MEANDR_PHASE0.mp3",
                           "66ef4c0835273ae671787c69d927527d3057302a9cdf52520344646a21abf672",
                           "02d2663ad5b8b9f07ba206beed78436ff89bc68e234a0f8175c6c4be1d311937"},
                    Golden{"long/music_128k.mp3",
                           "f0a7ead276ef4ccf8dd760c2226ba24d307ef4f36c80015a394c17db85623b2a",
                           "c4e79a0f3e54f21096c21d25f662966243c907189811c5246c7dec0cfd910dd3"},
                    Golden{"long/MEANDR_PHASE90.mp3",
                           "a41ebe7ce01ba0962cb8b98040acec9f8146dbd26c038f10d596720ea5ea1b5f",
                           "62e73fe91af5184de02bfb8abf682a05ff700403971cd05f2b490fe586ac4610"},
                    Golden{"long/MIPSTest.mp3",
                           "0b0272d248ba9bc8aa76c2ae0250bf069af597bb774120e3ea8911e7a609cf4b",
                           "d193afc5f42ae1f60e2ac73dcaf111ca2b9ca537e044157339f820af1f9d1de6"},
                    Golden{"long/noise_meandr.mp3",
                           "ef184dd69426f003c87f96ad7139569e7d94e12284313f8410ad8cafffb0f3de",
                           "fab76819ca3b06e41d8a84786293649e98e6201d675a01dd70c5e0030d26f54e"}),
    [](const testing::TestParamInfo<Golden>& test) {
        // Drops directory and extension: conformance/l1-fl1.bit gives l1-fl1. GoogleTest refuses
        // duplicate names, so two streams may not share a stem even in different folders.
        std::string name = std::filesystem::path(test.param.stream).stem().string();
        // GoogleTest allows only letters, digits and underscores in a name, so l1-fl1 becomes
        // l1_fl1. The lambda takes unsigned char because isalnum is undefined for negative values,
        // which a plain char can hold.
        std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// The FIPS 180-4 examples: one block, and a message whose padding needs a second block.
TEST(Sha256, MatchesTheStandardsExamples)
{
    // 3 bytes, the 0x80 marker and the 8-byte length make 12, well within one 64-byte block.
    const std::string one_block = "abc";
    // 56 bytes, one more than fits: with the marker and the 8-byte length it comes to 65, so the
    // length moves into a second block. A message of 55 bytes would still pad within one.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(
        sha256_hex({reinterpret_cast<const std::uint8_t*>(one_block.data()), one_block.size()}),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9c"
        "b410ff61f20015ad");
    // Covers carrying the hash state from one block to the next, which the short message cannot
    // show.
    EXPECT_EQ(
        sha256_hex({reinterpret_cast<const std::uint8_t*>(two_blocks.data()), two_blocks.size()}),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167"
        "f6ecedd419db06c1");
}

}  // namespace
