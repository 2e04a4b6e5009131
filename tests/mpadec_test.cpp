// mpadec from the outside: it writes the PCM the add-on decodes, as WAV or raw, and says why
// when it cannot.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "addon_test_host.h"
#include "test_folder.h"

namespace {

// What one run leaves to check: its exit status, or -1 if it did not exit normally, and all it
// wrote to standard error.
struct Outcome {
    int status;
    std::string errors;
};

class Mpadec : public testing::Test {
protected:
    // Runs the program through the shell and waits for it. The shell splits the arguments at
    // spaces, so paths among them must hold none. Both output streams go to files in the test's
    // folder, and only standard error is read back.
    Outcome mpadec(const std::string& arguments) const
    {
        const auto errors = folder / "stderr.txt";
        const std::string command = std::string(MPA_MPADEC_PATH) + " " + arguments + " >" +
                                    (folder / "stdout.txt").string() + " 2>" + errors.string();
        // This is a wait status, not an exit code, hence the macros below.
        const int status = std::system(command.c_str());
        const Bytes text = read_file(errors);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(text.begin(), text.end())};
    }

    // Declared before folder, which is initialised from it: members are set up in declaration
    // order.
    const TestFolder temporary{"mpadec_test"};
    const std::filesystem::path& folder = temporary.path();
};

// Reads count bytes, at most 4, least significant first, by starting from the last: 44 AC 00 00 in
// hex gives 0xAC44, 44100. The index is unchecked, so callers make sure of the size first.
uint32_t le(const Bytes& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = value << 8 | bytes[at + i];
    return value;
}

// Also the input of the failure cases about the add-on and the output, where the stream itself
// must not be what fails.
const std::string STREAM = vector_path("conformance/l2-fl10.bit").string();

struct WavCase {
    const char* stream;
    std::uint32_t channels;
    std::uint32_t rate;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const WavCase& c, std::ostream* out)
{
    *out << c.stream;
}

// Mpadec is already a testing::Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class MpadecWav : public Mpadec, public testing::WithParamInterface<WavCase> {};

TEST_P(MpadecWav, WritesTheAddonsPcmAsRawAndAsWav)
{
    const std::string stream = vector_path(GetParam().stream).string();
    const Bytes expected = decode_stream_file(stream);
    // Two empty results would compare equal and prove nothing.
    ASSERT_FALSE(expected.empty());

    const auto raw = folder / "out.pcm";
    ASSERT_EQ(mpadec(stream + " -o " + raw.string()).status, 0);
    EXPECT_TRUE(read_file(raw) == expected);

    // The arguments differ from the raw run's only in the output name, so its extension is what
    // selects WAV.
    const auto wav = folder / "out.wav";
    ASSERT_EQ(mpadec(stream + " -o " + wav.string()).status, 0);
    const Bytes file = read_file(wav);
    // Two bytes per 16-bit sample: stereo gives 4, so 32000 Hz makes 128000 bytes per second.
    const std::uint32_t block_align = 2 * GetParam().channels;
    // An assertion, because the reads below index up to byte 43 unchecked.
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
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
                         [](const testing::TestParamInfo<WavCase>& info) {
                             // Suffixes must be unique within a suite, so a further mono or stereo
                             // stream needs another naming scheme.
                             return info.param.channels == 1 ? "Mono" : "Stereo";
                         });

TEST_F(Mpadec, SkipsAnId3v2TagAtTheStart)
{
    // A 20-byte tag body, its size in the tag's 7-bit digits.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    // 10 header bytes and the 20 of the body; the stream must begin right where the tag's size
    // says it ends.
    tagged.resize(30, 0);
    const Bytes stream = read_file(STREAM);
    tagged.insert(tagged.end(), stream.begin(), stream.end());
    const auto input = folder / "tagged.mp2";
    {
        // The scope closes the file, so all of it is on disk before mpadec opens it.
        std::ofstream out(input, std::ios::binary);
        out.write(reinterpret_cast<const char*>(tagged.data()), std::streamsize(tagged.size()));
    }
    const auto raw = folder / "out.pcm";
    ASSERT_EQ(mpadec(input.string() + " -o " + raw.string()).status, 0);
    EXPECT_TRUE(read_file(raw) == decode_stream_file(STREAM));
}

// The message need only occur somewhere in standard error. The folder is a placeholder because the
// cases are built before any test has its folder.
struct FailureCase {
    const char* name;
    std::string arguments;  // "{dir}" stands for the test's folder
    int status;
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
    // Each search restarts at the front, which ends only because the folder's path does not itself
    // contain the placeholder.
    for (auto at = arguments.find("{dir}"); at != std::string::npos; at = arguments.find("{dir}"))
        arguments.replace(at, 5, folder.string());
    {
        std::ofstream(folder / "zeros.bit", std::ios::binary) << std::string(5000, '\0');
        // Three Layer III frames whose side information the decoder refuses.
        std::ofstream frames(folder / "undecodable.mp3", std::ios::binary);
        // Each frame is 4 + 17 + 83 = 104 bytes, and the three of them are the count the expected
        // message reports.
        for (int i = 0; i < 3; i++)
            frames << "\xFF\xFB\x10\xC4" << std::string(17, '\xFF') << std::string(83, '\0');
    }
    const Outcome run = mpadec(arguments);
    EXPECT_EQ(run.status, GetParam().status);
    EXPECT_NE(run.errors.find(GetParam().message), std::string::npos) << run.errors;
    // A failure before any PCM leaves no output behind.
    if (run.status != 0) {
        // Holds trivially for the case that writes elsewhere; for the others it shows that the
        // output named was not left behind, even empty.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
    }
}

// Status 1 means the run failed, 2 that the command line named no input. For none.so only the file
// name is expected, not the rest of the error text.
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
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
