// mpadec from the outside: it writes the PCM the add-on decodes, as WAV or raw, and says why
// when it cannot.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "test_folder.h"

using namespace mpa_host;

namespace {

// What one run leaves for a test to judge. status is the exit status, or -1 when the command did
// not exit normally, a value no test here expects; errors is the whole of standard error.
struct Outcome {
    int status;
    std::string errors;
};

// Base of the fixtures below. Each test gets a folder of its own, runs mpadec there as a separate
// process, and then judges the exit status, the messages and the files left in the folder.
class Mpadec : public testing::Test {
protected:
    // The arguments go through the shell unquoted, so spaces split them and a path holding a space
    // would fall apart. stdout.txt and stderr.txt are written anew by each run, which is why the
    // errors are read before returning.
    Outcome mpadec(const std::string& arguments) const
    {
        const auto errors = folder / "stderr.txt";
        const std::string command = std::string(MPA_MPADEC_PATH) + " " + arguments + " >" +
                                    (folder / "stdout.txt").string() + " 2>" + errors.string();
        const int status = std::system(command.c_str());
        const Bytes text = read_file(errors);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(text.begin(), text.end())};
    }

    // Has to be declared before folder: members are initialised in order of declaration, and
    // folder is a reference obtained from this one.
    const TestFolder temporary{"mpadec_test"};
    const std::filesystem::path& folder = temporary.path();
};

// Reads count bytes as an unsigned little-endian number, last byte first: 0x10 0x27 gives 0x27,
// then 0x2710, that is 10000. A count above 4 would push the top bytes out of the 32-bit result.
// The range is not checked, so callers make sure that at + count lies within bytes.
uint32_t le(const Bytes& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = value << 8 | bytes[at + i];
    return value;
}

// Input of the tests that are about something other than the stream: the ID3v2 tag and the
// failures.
const std::string STREAM = vector_path("conformance/l2-fl10.bit").string();

// A stream, with the channels and sample rate that its WAV header has to state.
struct WavCase {
    const char* stream;
    std::uint32_t channels;
    std::uint32_t rate;
};

// GoogleTest finds PrintTo by argument-dependent lookup and names the parameter with it; without
// it, a failure would show the struct's raw bytes.
void PrintTo(const WavCase& c, std::ostream* out)
{
    *out << c.stream;
}

class MpadecWav : public Mpadec, public testing::WithParamInterface<WavCase> {};

// Both runs differ only in the output's name: .pcm has to give bare samples, .wav the same samples
// behind a 44-byte header.
TEST_P(MpadecWav, WritesTheAddonsPcmAsRawAndAsWav)
{
    const std::string stream = vector_path(GetParam().stream).string();
    const Bytes expected = decode_stream_file(stream);
    // An empty reference would let an empty output pass as equal.
    ASSERT_FALSE(expected.empty());

    // --truncate: the add-on's own 16-bit samples.
    const auto raw = folder / "out.pcm";
    ASSERT_EQ(mpadec("--truncate " + stream + " -o " + raw.string()).status, 0);
    EXPECT_TRUE(read_file(raw) == expected);

    const auto wav = folder / "out.wav";
    ASSERT_EQ(mpadec("--truncate " + stream + " -o " + wav.string()).status, 0);
    const Bytes file = read_file(wav);
    // 16-bit samples take 2 bytes a channel, so the stereo case has 4 bytes a frame and 32000 * 4
    // = 128000 a second, the mono case 2 and 88200.
    const std::uint32_t block_align = 2 * GetParam().channels;
    // Fatal, as the fixed offsets below read up to byte 43 without a check of their own.
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The RIFF size leaves out the chunk's own name and size field, 8 bytes together.
    EXPECT_EQ(le(file, 4, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(file, 16, 4), 16u);  // fmt chunk size
    EXPECT_EQ(le(file, 20, 2), 1u);   // PCM
    EXPECT_EQ(le(file, 22, 2), GetParam().channels);
    EXPECT_EQ(le(file, 24, 4), GetParam().rate);
    EXPECT_EQ(le(file, 28, 4), GetParam().rate * block_align);  // bytes per second
    EXPECT_EQ(le(file, 32, 2), block_align);                    // bytes per sample frame
    EXPECT_EQ(le(file, 34, 2), 16u);                            // bits per sample
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(le(file, 40, 4), expected.size());
    EXPECT_TRUE(Bytes(file.begin() + 44, file.end()) == expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, MpadecWav,
                         testing::Values(WavCase{"conformance/l2-fl10.bit", 2, 32000},
                                         WavCase{"conformance/l3-si.bit", 1, 44100}),
                         [](const testing::TestParamInfo<WavCase>& test) {
                             // Test names must be unique within a suite, so a second mono or
                             // stereo stream here would need a name that tells more.
                             return test.param.channels == 1 ? "Mono" : "Stereo";
                         });

// The samples of raw output: count bytes each, little-endian, signed or float.
std::vector<std::int64_t> integer_samples(const Bytes& raw, std::size_t count)
{
    std::vector<std::int64_t> samples;
    // The sign bit of a count-byte sample: 0x8000 for 2 bytes, 0x800000 for 3. As le() returns 32
    // bits, count can be 1 to 4.
    const std::uint64_t sign = std::uint64_t{1} << (8 * count - 1);
    // A tail shorter than one sample is left out; callers compare the number of samples to notice
    // a loss.
    for (std::size_t at = 0; at + count <= raw.size(); at += count) {
        const std::uint64_t value = le(raw, at, static_cast<int>(count));
        // Flipping the sign bit and subtracting its weight extends the sign from any width. With 3
        // bytes, 0xFFFFFF becomes 0x7FFFFF, and 8388607 - 8388608 is -1; 0x000001 becomes 0x800001
        // and comes out as 1.
        samples.push_back(static_cast<std::int64_t>(value ^ sign) -
                          static_cast<std::int64_t>(sign));
    }
    return samples;
}

std::vector<float> float_samples(const Bytes& raw)
{
    std::vector<float> samples;
    // Takes the four bytes as the float's bit pattern, without converting any value.
    for (std::size_t at = 0; at + 4 <= raw.size(); at += 4)
        samples.push_back(std::bit_cast<float>(le(raw, at, 4)));
    return samples;
}

// A float at bits' full scale, rounded to nearest (halves away from zero) and clipped, as the
// integer outputs hold it; or truncated, as the add-on's own 16-bit samples are.
std::int64_t float_as(float sample, int bits, bool truncate = false)
{
    // Worked in double because a float cannot hold 2147483647, the upper limit at 32 bits. At 16
    // bits full scale is 32768: a sample of 1.0 is clipped to 32767, while -1.0 gives -32768
    // exactly. A sample that scales to -1.6 becomes -2 rounded and -1 truncated.
    const double full_scale = std::ldexp(1.0, bits - 1);
    const double scaled = static_cast<double>(sample) * full_scale;
    const double whole = truncate ? std::trunc(scaled) : std::round(scaled);
    return static_cast<std::int64_t>(std::clamp(whole, -full_scale, full_scale - 1));
}

struct SampleFormatCase {
    const char* stream;
    bool trimmed;  // by a LAME tag, so that the output is not the add-on's PCM whole
};

void PrintTo(const SampleFormatCase& c, std::ostream* out)
{
    *out << c.stream;
}

class MpadecSampleFormats : public Mpadec, public testing::WithParamInterface<SampleFormatCase> {
protected:
    // Each call writes the same out.raw and returns its content, so earlier results stay valid in
    // memory. The check is an EXPECT since GoogleTest's ASSERT macros need a function returning
    // void.
    Bytes decoded(const std::string& options) const
    {
        const auto raw = folder / "out.raw";
        EXPECT_EQ(mpadec("-q " + options + " " + stream + " -o " + raw.string()).status, 0);
        return read_file(raw);
    }

    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() can be used in
    // an initialiser.
    const std::string stream = vector_path(GetParam().stream).string();
};

// --bits float writes the add-on's floats; --bits 16 (the default), 24 and 32 are those floats
// rounded to nearest, and --truncate gives 16 bits truncated, as the add-on's own are.
TEST_P(MpadecSampleFormats, FloatsRoundTo16And24And32BitsAndTruncateTo16WhenAsked)
{
    // The float output is the reference: every integer output is worked out again from it, sample
    // by sample. The equal sizes are asserted first because the loop indexes all five lists by the
    // floats' length.
    const Bytes floats_raw = decoded("--bits float");
    const auto floats = float_samples(floats_raw);
    const auto pcm16 = integer_samples(decoded("--bits 16"), 2);
    const auto truncated16 = integer_samples(decoded("--truncate"), 2);
    const auto pcm24 = integer_samples(decoded("--bits 24"), 3);
    const auto pcm32 = integer_samples(decoded("--bits 32"), 4);
    ASSERT_FALSE(floats.empty());
    ASSERT_EQ(pcm16.size(), floats.size());
    ASSERT_EQ(truncated16.size(), floats.size());
    ASSERT_EQ(pcm24.size(), floats.size());
    ASSERT_EQ(pcm32.size(), floats.size());
    // Only an untrimmed stream can have its floats held to the whole decode; for the trimmed one,
    // the formats are still compared with each other.
    if (!GetParam().trimmed) {
        EXPECT_TRUE(floats_raw == decode_stream_as(stream, B_AUDIO_FLOAT).pcm);
    }
    // Counts where rounding and truncation disagree at 24 bits. At 32 bits they would disagree
    // less often, since a float of magnitude 1/256 or more is already a whole number at that
    // scale.
    std::size_t rounded_up = 0;
    for (std::size_t i = 0; i < floats.size(); i++) {
        ASSERT_EQ(pcm16[i], float_as(floats[i], 16)) << i;
        ASSERT_EQ(truncated16[i], float_as(floats[i], 16, true)) << i;
        ASSERT_EQ(pcm24[i], float_as(floats[i], 24)) << i;
        ASSERT_EQ(pcm32[i], float_as(floats[i], 32)) << i;
        rounded_up += pcm24[i] != float_as(floats[i], 24, true);
    }
    // Rounding differs from truncation in about half the samples: the test tells them apart.
    EXPECT_GT(rounded_up, floats.size() / 4);
}

// Dither moves a 16, 24 or 32-bit sample by at most one LSB from its plain rounding, and the
// same input gives the same file every time.
TEST_P(MpadecSampleFormats, DitherMovesSamplesByAtMostOneLsbAndRepeats)
{
    for (const int bits : {16, 24, 32}) {
        SCOPED_TRACE(bits);
        const std::string option = "--bits " + std::to_string(bits);
        const Bytes dithered_raw = decoded(option + " --dither");
        const auto plain = integer_samples(decoded(option), static_cast<std::size_t>(bits / 8));
        const auto dithered = integer_samples(dithered_raw, static_cast<std::size_t>(bits / 8));
        ASSERT_EQ(dithered.size(), plain.size());
        // Without this count, a --dither that did nothing would pass the one-LSB limit.
        std::size_t moved = 0;
        for (std::size_t i = 0; i < plain.size(); i++) {
            // The samples are 64-bit here, so even the difference between the two extremes of
            // 32-bit audio does not overflow.
            ASSERT_LE(std::abs(dithered[i] - plain[i]), 1) << i;
            moved += dithered[i] != plain[i];
        }
        // A sample on the grid moves a quarter of the time, one between two more often.
        EXPECT_GT(moved, plain.size() / 5);
        // Compares a further run with the bytes kept from the first one; dither drawn from a
        // changing seed would fail here.
        EXPECT_TRUE(decoded(option + " --dither") == dithered_raw);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, MpadecSampleFormats,
    testing::Values(SampleFormatCase{"conformance/l1-fl5.bit", false},
                    SampleFormatCase{"conformance/l2-fl10.bit", false},
                    SampleFormatCase{"conformance/l3-si.bit", false},
                    SampleFormatCase{"generated/shine-8000-mono.mp3", false},
                    SampleFormatCase{"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit", true}),
    [](const testing::TestParamInfo<SampleFormatCase>& test) {
        // GoogleTest allows only letters, digits and underscores in these names. The folder and
        // extension go, and the rest is mapped: generated/shine-8000-mono.mp3 becomes
        // shine_8000_mono. Streams whose names differ only in what is dropped or mapped would
        // collide.
        std::string name = std::filesystem::path(test.param.stream).stem().string();
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// One value of --bits with the header it has to produce: tag is the format code in the fmt chunk,
// 1 for the integer formats and 3 for float, and sample_bytes is the size of one channel's sample.
struct WavFormatCase {
    const char* bits;
    WavCase stream;
    std::uint32_t tag;
    std::uint32_t sample_bytes;
    std::size_t header;  // bytes before the PCM
};

void PrintTo(const WavFormatCase& c, std::ostream* out)
{
    *out << c.bits << " " << c.stream.stream;
}

class MpadecWavFormats : public Mpadec, public testing::WithParamInterface<WavFormatCase> {};

// Each sample format's WAV file reads back as what it holds: the raw output's samples, in the
// fields a reader goes by.
TEST_P(MpadecWavFormats, HeadersDescribeTheSamples)
{
    // The raw output of the same options serves as the expected content of the WAV file's data
    // chunk.
    const WavFormatCase& c = GetParam();
    const std::string stream = vector_path(c.stream.stream).string();
    const std::string bits = std::string(" --bits ") + c.bits;
    const auto raw = folder / "out.raw";
    const auto wav = folder / "out.wav";
    ASSERT_EQ(mpadec("-q" + bits + " " + stream + " -o " + raw.string()).status, 0);
    ASSERT_EQ(mpadec("-q" + bits + " " + stream + " -o " + wav.string()).status, 0);
    const Bytes samples = read_file(raw);
    const Bytes file = read_file(wav);
    const std::uint32_t block_align = c.sample_bytes * c.stream.channels;
    const bool is_float = c.tag == 3;
    // RIFF chunks are padded to an even length. 1001 mono samples of 24 bits are 3003 bytes, so
    // the file has 44 + 3003 + 1 = 3048: the RIFF size is then 3040 and counts the pad byte, while
    // the data size stays 3003.
    ASSERT_EQ(file.size(), c.header + samples.size() + samples.size() % 2);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le(file, 4, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le(file, 16, 4), is_float ? 18u : 16u);
    EXPECT_EQ(le(file, 20, 2), c.tag);
    EXPECT_EQ(le(file, 22, 2), c.stream.channels);
    EXPECT_EQ(le(file, 24, 4), c.stream.rate);
    EXPECT_EQ(le(file, 28, 4), c.stream.rate * block_align);
    EXPECT_EQ(le(file, 32, 2), block_align);
    EXPECT_EQ(le(file, 34, 2), 8 * c.sample_bytes);
    // The float header is 14 bytes longer: 2 for cbSize and 12 for the fact chunk, which moves the
    // PCM from byte 44 to 58.
    if (is_float) {
        EXPECT_EQ(le(file, 36, 2), 0u);  // cbSize
        EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "fact");
        EXPECT_EQ(le(file, 42, 4), 4u);
        // The fact chunk counts sample frames, not single samples: a stereo float frame is 8
        // bytes, a mono one 4.
        EXPECT_EQ(le(file, 46, 4), samples.size() / block_align);
    }
    // The data chunk's name and length are the last 8 bytes before the PCM, wherever the header
    // ends: at 36 for integers, at 50 for floats.
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(c.header) - 8,
                          file.begin() + static_cast<std::ptrdiff_t>(c.header) - 4),
              "data");
    EXPECT_EQ(le(file, c.header - 4, 4), samples.size());
    // Reads exactly samples.size() bytes of the file, which the asserted file size guarantees are
    // there; a pad byte is not compared.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(),
                           file.begin() + static_cast<std::ptrdiff_t>(c.header)));
}

const WavCase STEREO{"conformance/l2-fl10.bit", 2, 32000};
const WavCase MONO{"conformance/l3-si.bit", 1, 44100};

INSTANTIATE_TEST_SUITE_P(
    Formats, MpadecWavFormats,
    testing::Values(WavFormatCase{"16", STEREO, 1, 2, 44}, WavFormatCase{"16", MONO, 1, 2, 44},
                    WavFormatCase{"24", STEREO, 1, 3, 44}, WavFormatCase{"24", MONO, 1, 3, 44},
                    WavFormatCase{"32", STEREO, 1, 4, 44}, WavFormatCase{"32", MONO, 1, 4, 44},
                    WavFormatCase{"float", STEREO, 3, 4, 58},
                    WavFormatCase{"float", MONO, 3, 4, 58}),
    [](const testing::TestParamInfo<WavFormatCase>& test) {
        // Gives names such as Pcm24Mono and FloatStereo. The comparison goes through std::string
        // because two const char* would be compared by address.
        return std::string(test.param.bits == std::string("float") ? "Float" : "Pcm") +
               (test.param.bits == std::string("float") ? "" : test.param.bits) +
               (test.param.stream.channels == 1 ? "Mono" : "Stereo");
    });

// One input cut into segments on several threads (100 s, far more than the two segments a cut
// needs) gives the floats one thread gives.
TEST_F(Mpadec, FloatsOfOneInputOnSeveralThreadsAreThoseOfOne)
{
    const std::string stream = vector_path("long/MEANDR_PHASE0.mp3").string();
    const auto serial = folder / "serial.wav";
    const auto split = folder / "split.wav";
    ASSERT_EQ(mpadec("-q --bits float " + stream + " -o " + serial.string()).status, 0);
    ASSERT_EQ(mpadec("-q -j 4 --bits float " + stream + " -o " + split.string()).status, 0);
    const Bytes one = read_file(serial);
    // Guards against two equally short files: a 58-byte header and 100 s of 48000 frames of 8
    // bytes make 38,400,058 bytes, and the output has to be longer.
    EXPECT_GT(one.size(), 58u + 100 * 48000 * 8);
    EXPECT_TRUE(read_file(split) == one);
}

TEST_F(Mpadec, SkipsAnId3v2TagAtTheStart)
{
    // A 20-byte tag body, its size in the tag's 7-bit digits.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    // The 10 header bytes and the 20 of the body make 30. The size field counts the body only and
    // has 7 bits a byte: 20 fits in the last one, whereas 200 would be written 1, 72.
    tagged.resize(30, 0);
    const Bytes stream = read_file(STREAM);
    tagged.insert(tagged.end(), stream.begin(), stream.end());
    const auto input = folder / "tagged.mp2";
    {
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tagged.data()), std::streamsize(tagged.size()));
    }
    const auto raw = folder / "out.pcm";
    ASSERT_EQ(mpadec("--truncate " + input.string() + " -o " + raw.string()).status, 0);
    // The PCM must equal that of the untagged stream, with no samples lost or added on account of
    // the tag.
    EXPECT_TRUE(read_file(raw) == decode_stream_file(STREAM));
}

struct FailureCase {
    const char* name;
    // A placeholder is needed because the cases are built before any test has its folder.
    std::string arguments;  // "{dir}" stands for the test's folder
    int status;
    // Only a part of standard error, so the text around it may vary.
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class MpadecFailure : public Mpadec, public testing::WithParamInterface<FailureCase> {};

TEST_P(MpadecFailure, SaysWhatFailedAndWhy)
{
    std::string arguments = GetParam().arguments;
    // Searches from the start after each replacement until no placeholder is left, which ends as
    // long as the folder's own path does not contain {dir}.
    for (auto at = arguments.find("{dir}"); at != std::string::npos; at = arguments.find("{dir}"))
        arguments.replace(at, 5, folder.string());
    {
        // Both inputs are made for every case, though a case uses one at most. They are written as
        // std::string, as a char pointer would end at the first zero byte. The temporary stream
        // closes at the end of its statement, the named one at the end of the block, both before
        // mpadec runs.
        std::ofstream(folder / "zeros.bit", std::ios::binary) << std::string(5000, '\0');
        // Three Layer III frames whose side information the decoder refuses.
        std::ofstream frames(folder / "undecodable.mp3", std::ios::binary);
        // Each frame is 4 + 17 + 83 = 104 bytes, and the number of rounds is the 3 that the
        // expected message of FramesThatDecodeToNothing names.
        for (int i = 0; i < 3; i++)
            frames << "\xFF\xFB\x10\xC4" << std::string(17, '\xFF') << std::string(83, '\0');
    }
    const Outcome run = mpadec(arguments);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
    // A failure before any PCM leaves no output behind.
    if (run.status != 0) {
        // Holds for the failures that come after the output was named, such as a stream without
        // audio, where a file left behind could pass for a result.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
    }
}

// Status 1 is for a run that failed on its input, add-on or output, and 2 for a command line
// without an input. Each name becomes part of a test's name, so it has to be unique and without
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, MpadecFailure,
    testing::Values(
        FailureCase{"MissingInput", "{dir}/missing.mp3 -o {dir}/out.wav", 1,
                    "missing.mp3: cannot open for reading: No such file or directory"},
        FailureCase{"NoStreamInTheInput", "{dir}/zeros.bit -o {dir}/out.wav", 1,
                    "zeros.bit: no decodable MPEG audio stream"},
        FailureCase{"FramesThatDecodeToNothing", "{dir}/undecodable.mp3 -o {dir}/out.wav", 1,
                    "undecodable.mp3: no decodable audio in 3 frames"},
        FailureCase{"MissingAddon", STREAM + " -o {dir}/out.wav --addon {dir}/none.so", 1,
                    "none.so"},
        // A library the loader finds by its name, without the decoder's export.
        FailureCase{"AddonWithoutTheFactory", STREAM + " -o {dir}/out.wav --addon libc.so.6", 1,
                    "mpadec: cannot use libc.so.6 as the add-on image: add-on image has no "
                    "symbol instantiate_mpeg2_audio_decoder"},
        FailureCase{"OutputNotWritable", STREAM + " -o {dir}/no/such/folder/out.wav", 1,
                    "cannot create"},
        FailureCase{"NoInputGiven", "-o {dir}/out.wav", 2, "mpadec: no input: "}),
    [](const testing::TestParamInfo<FailureCase>& test) { return test.param.name; });

}  // namespace
