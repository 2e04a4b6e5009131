// mpadec's command line end to end: standard input and output, output names, batches in
// parallel, usage errors, unreadable and damaged inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "lame_tag.h"
#include "pipeline_test_host.h"
#include "stream_frames.h"
#include "test_folder.h"

using namespace mpa_host;

namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool exited;  // false when a signal ended it
    int status;
    Bytes output;
    std::string errors;
};

class MpadecCli : public testing::Test {
protected:
    // Runs a shell command line in which mpadec is the built mpadec, for a minute at most.
    Outcome shell(const std::string& command) const
    {
        const fs::path out = folder / "stdout";
        const fs::path err = folder / "stderr";
        const std::string line = "cd " + folder.string() + " && MPADEC=" + MPA_MPADEC_PATH +
                                 " timeout 60 sh -c 'mpadec() { \"$MPADEC\" \"$@\"; }; " + command +
                                 "' >" + out.string() + " 2>" + err.string();
        const int status = std::system(line.c_str());
        const Bytes errors = read_file(err);
        return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out),
                std::string(errors.begin(), errors.end())};
    }

    fs::path copy_in(const std::string& vector, const std::string& name) const
    {
        fs::copy_file(vector_path(vector), folder / name);
        return folder / name;
    }

    void write_in(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    const TestFolder temporary{"mpadec_cli_test"};
    const fs::path& folder = temporary.path();
};

std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

Bytes after_header(const Bytes& wav)
{
    return wav.size() < 44 ? Bytes{} : Bytes(wav.begin() + 44, wav.end());
}

// A WAV file ended part-way: its header counts whole sample frames of it, some, and all it
// holds after the header begins the PCM of the whole stream. A file settled after a failure
// holds just what its header counts.
// The header: 44 bytes, or 58 where a float file's fmt chunk is longer and a fact chunk follows.
void expect_counted_prefix(const Bytes& wav, const Bytes& whole, bool settled)
{
    ASSERT_GE(wav.size(), 44u);
    const std::size_t header = le32(wav, 16) == 18 ? 58 : 44;
    const std::uint32_t data = le32(wav, header - 4);
    const std::uint32_t frame_bytes = le32(wav, 32) & 0xFFFF;
    EXPECT_EQ(le32(wav, 4), data + header - 8);
    EXPECT_GT(data, 0u);
    EXPECT_EQ(data % frame_bytes, 0u);
    if (settled) {
        EXPECT_EQ(data, wav.size() - header);
    }
    EXPECT_LE(data, wav.size() - header);
    if (header == 58) {
        EXPECT_EQ(le32(wav, 46), data / frame_bytes);  // fact: the sample frames
    }
    ASSERT_LT(wav.size(), whole.size());
    const auto pcm = static_cast<std::ptrdiff_t>(header);
    EXPECT_TRUE(std::equal(wav.begin() + pcm, wav.end(), whole.begin() + pcm));
}

// Starts mpadec with arguments, its standard input the pipe whose writing end it gives; where
// reader is given, its standard output too a pipe, whose reading end it gives there.
pid_t mpadec_on_pipe(const std::vector<std::string>& arguments, int& writer, int* reader = nullptr)
{
    int ends[2];
    int output_ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0 || (reader && ::pipe2(output_ends, O_CLOEXEC) != 0))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    if (reader)
        posix_spawn_file_actions_adddup2(&actions, output_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<const char*> argv{MPA_MPADEC_PATH};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    pid_t mpadec = -1;
    if (posix_spawn(&mpadec, MPA_MPADEC_PATH, &actions, nullptr,
                    const_cast<char* const*>(argv.data()), environ) != 0)
        mpadec = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    writer = ends[1];
    if (reader) {
        ::close(output_ends[1]);
        *reader = output_ends[0];
    }
    return mpadec;
}

// Waits up to 30 s for a file to reach a size.
bool grows_to(const fs::path& file, std::uintmax_t size)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ignored;
    while (fs::file_size(file, ignored) < size && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    return fs::file_size(file, ignored) >= size;
}

const char* const LAYER3 = "conformance/l3-si.bit";

TEST_F(MpadecCli, StandardInputToStandardOutputGivesTheBytesOfFileToFile)
{
    copy_in(LAYER3, "in.mp3");
    const Bytes pcm = decode_stream_file(vector_path(LAYER3));
    ASSERT_FALSE(pcm.empty());

    ASSERT_EQ(shell("mpadec --truncate in.mp3 -o file.raw").status, 0);
    EXPECT_TRUE(read_file(folder / "file.raw") == pcm);
    // Pipes on both sides; the add-on's diagnostic lines must reach standard error only.
    const Outcome piped = shell("cat in.mp3 | mpadec --truncate -v - -o - --format raw | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.output == pcm) << "PCM differs; standard error said:\n" << piped.errors;
    EXPECT_EQ(piped.errors, "standard input: frame 0 (0.000 s): AudioDecoder::SetInputFormat: "
                            "channels 1, bitrate 64000, framerate 44100\n");

    ASSERT_EQ(shell("mpadec --truncate in.mp3").status, 0);
    const Bytes file_wav = read_file(folder / "in.wav");
    EXPECT_TRUE(after_header(file_wav) == pcm);
    EXPECT_EQ(le32(file_wav, 40), pcm.size());
    // Standard output redirected to a file can seek: the same WAV as file to file.
    EXPECT_TRUE(shell("mpadec --truncate - -o - <in.mp3").output == file_wav);
    // Through a pipe the sizes cannot be patched: the header says they are unknown.
    const Bytes piped_wav = shell("mpadec --truncate - <in.mp3 | cat").output;
    ASSERT_GE(piped_wav.size(), 44u);
    EXPECT_TRUE(Bytes(piped_wav.begin(), piped_wav.begin() + 44) !=
                Bytes(file_wav.begin(), file_wav.begin() + 44));
    EXPECT_EQ(le32(piped_wav, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le32(piped_wav, 40), 0xFFFFFFFFu);
    EXPECT_TRUE(after_header(piped_wav) == pcm);
}

TEST_F(MpadecCli, QuietSilencesTheDecodersButNotMpadec)
{
    // A damaged stream, over which the engine has its say too.
    copy_in("streams/l3-nonstandard-compl-sideinfo-blocktype.bit", "in.mp3");
    const Outcome loud = shell("mpadec in.mp3 -o - | cat");
    EXPECT_EQ(loud.status, 0);
    EXPECT_NE(loud.errors.find("Blocktype == 0"), std::string::npos) << loud.errors;
    // The add-on's note that the source has ended says nothing mpadec does not know.
    EXPECT_EQ(loud.errors.find("GetNextChunk failed"), std::string::npos) << loud.errors;
    const Outcome quiet = shell("mpadec --quiet in.mp3 -o - | cat");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.errors, "");
    EXPECT_TRUE(quiet.output == loud.output);

    const Outcome missing = shell("mpadec --quiet missing.mp3");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("mpadec: missing.mp3: cannot open"), std::string::npos)
        << missing.errors;
}

// The lines of the add-on's steps say nothing about the stream: only those about its health
// are shown, and a summary counts the damaged frames (those the engine gave up on or found
// values out of range in, and those the frame scanner left out). --strict fails such a
// stream, also when quiet, where the summary is an error like any other.
TEST_F(MpadecCli, DecoderLinesShowOnlyTheStreamsHealth)
{
    copy_in(LAYER3, "sound.mp3");
    const Outcome sound = shell("mpadec sound.mp3 -o - | cat");
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.errors, "");
    EXPECT_EQ(shell("mpadec --strict -q sound.mp3 -o out.raw").status, 0);

    copy_in("streams/l2-nonstandard-test32-size.bit", "damaged.mp2");
    const std::string summary = "mpadec: damaged.mp2: 1 damaged frame, the first at 0.576 s "
                                "(byte 9216)\n";
    const Outcome damaged = shell("mpadec damaged.mp2 -o damaged.raw");
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.errors,
              "damaged.mp2: Frame too small for its allocation: 6330 bits needed, 6144 held\n" +
                  summary);
    const Outcome strict = shell("mpadec --strict damaged.mp2 -o strict.raw");
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.errors.find(summary), std::string::npos) << strict.errors;
    // The output is written all the same.
    EXPECT_TRUE(read_file(folder / "strict.raw") == read_file(folder / "damaged.raw"));
    const Outcome strict_quiet = shell("mpadec -q --strict damaged.mp2 -o strict.raw");
    EXPECT_EQ(strict_quiet.status, 1);
    EXPECT_EQ(strict_quiet.errors, summary);
    EXPECT_EQ(shell("mpadec -q damaged.mp2 -o quiet.raw").errors, "");

    // A frame left out by the scanner counts; a cut last frame is said once, and is no damage.
    copy_in("streams/l3-nonstandard-compl-sideinfo-size.bit", "left_out.mp3");
    const Outcome left_out = shell("mpadec --strict left_out.mp3 -o left_out.raw");
    EXPECT_EQ(left_out.status, 1);
    EXPECT_NE(left_out.errors.find("mpadec: left_out.mp3: 1 damaged frame, the first at 0.624 s "
                                   "(byte 4992)\n"),
              std::string::npos)
        << left_out.errors;

    // Where the add-on cannot begin, mpadec's own message says why, and nothing before it.
    copy_in("streams/l3-nonstandard-small.bit", "small.mp3");
    const Outcome small = shell("mpadec small.mp3 -o small.raw");
    EXPECT_EQ(small.status, 1);
    EXPECT_EQ(small.errors, "mpadec: small.mp3: no decodable MPEG audio stream: no MPEG audio "
                            "frame in the 5 bytes of the input\n");
}

// A protected frame whose CRC word fails is damaged: -v dates its line, the summary counts it
// and --strict fails the stream. --ignore-crc decodes it as the add-on alone does.
TEST_F(MpadecCli, AFrameWhoseCrcFailsIsDamagedUnlessCrcWordsAreIgnored)
{
    Bytes stream = read_file(vector_path("conformance/l3-hecommon.bit"));
    // A bit of frame 15's side information, behind its header and CRC word.
    stream[6269 + 6 + 3] ^= 0x10;
    {
        std::ofstream out(folder / "flipped.mp3", std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()),
                  static_cast<std::streamsize>(stream.size()));
    }
    const std::string summary =
        "mpadec: flipped.mp3: 1 damaged frame, the first at 0.392 s (byte 6269)\n";
    const Outcome verbose = shell("mpadec -v flipped.mp3 -o verbose.raw");
    EXPECT_EQ(verbose.status, 0);
    EXPECT_NE(verbose.errors.find("flipped.mp3: frame 15 (0.392 s): CRC check failed: the frame "
                                  "is muted\n" +
                                  summary),
              std::string::npos)
        << verbose.errors;
    EXPECT_EQ(shell("mpadec -q --strict flipped.mp3 -o strict.raw").status, 1);
    const Outcome ignored = shell("mpadec --strict --ignore-crc flipped.mp3 -o ignored.raw");
    EXPECT_EQ(ignored.status, 0);
    EXPECT_EQ(ignored.errors, "");
    EXPECT_FALSE(read_file(folder / "ignored.raw") == read_file(folder / "strict.raw"));
}

// A free-format stream (20 s of music rewritten to bit-rate index 0): --info tells it as the
// original, and -j 4, which cuts it into segments that each seek, writes what one thread does,
// which is the original's output.
TEST_F(MpadecCli, FreeFormatStreamsAreDescribedAndDecodedOnThreads)
{
    const Bytes original = read_file(vector_path("long/music_128k.mp3"));
    {
        const Bytes rewritten = to_free_format(original);
        std::ofstream out(folder / "free.mp3", std::ios::binary);
        out.write(reinterpret_cast<const char*>(rewritten.data()),
                  static_cast<std::streamsize>(rewritten.size()));
    }
    copy_in("long/music_128k.mp3", "standard.mp3");
    const Outcome info = shell("mpadec --info free.mp3");
    EXPECT_EQ(info.status, 0);
    const std::string said(info.output.begin(), info.output.end());
    EXPECT_NE(said.find("bit rate:       128 kbit/s"), std::string::npos) << said;
    EXPECT_NE(said.find("frames:         765"), std::string::npos) << said;
    ASSERT_EQ(shell("mpadec -q standard.mp3 -o standard.raw").status, 0);
    const Outcome threads = shell("mpadec -j 4 free.mp3 -o threads.raw");
    EXPECT_EQ(threads.status, 0);
    EXPECT_EQ(threads.errors, "");
    EXPECT_TRUE(read_file(folder / "threads.raw") == read_file(folder / "standard.raw"));
}

// The lines the engine writes over a stream's frames, each behind the number of the frame it
// wrote them for ("frame 12: ..."): the engine alone, given the frames one at a time, with its
// standard error in a file whose size after each frame tells the frames' lines apart.
std::vector<std::string> engine_lines_by_frame(const Bytes& stream, const fs::path& log)
{
    static std::once_flag tables;
    std::call_once(tables, InitTelvar);
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDERR_FILENO);
    std::vector<off_t> ends;
    MemorySource source(stream);
    FrameScanner frames(source);
    unsigned char out[MAX_FRAME_PCM_BYTES];
    while (const auto frame = frames.next()) {
        int32_t done = 0;
        decodeMP3(*state, frame->bytes.data(), static_cast<int32_t>(frame->bytes.size()), out,
                  sizeof out, &done);
        std::fflush(stderr);
        struct stat status {};
        ::fstat(file, &status);
        ends.push_back(status.st_size);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    ExitMP3(*state);
    const Bytes text = read_file(log);
    std::vector<std::string> lines;
    off_t start = 0;
    for (std::size_t index = 0; index < ends.size(); start = ends[index++]) {
        std::istringstream written(std::string(text.begin() + start, text.begin() + ends[index]));
        for (std::string line; std::getline(written, line);)
            lines.push_back("frame " + std::to_string(index) + ": " + line);
    }
    return lines;
}

// -v dates every decoder line by the frame the add-on was decoding, which the engine alone
// confirms: a frame lost at the start of a cut stream and the next, lost in the same chunk;
// three lost in a row from the start of a chunk; damage that the frame survives before a loss
// in it; an over-allocated Layer II frame, and the same as the last frame of its chunk.
TEST_F(MpadecCli, VerboseDatesEachDecoderLineByItsFrame)
{
    std::vector<std::string> inputs;
    for (const char* stream :
         {"conformance/l3-sin1k0db.bit", "streams/l3-nonstandard-compl-sideinfo-blocktype.bit",
          "streams/l3-nonstandard-compl-sideinfo-bigvalues.bit",
          "streams/l2-nonstandard-test32-size.bit", "long/MEANDR90.mp3"})
        inputs.push_back(vector_path(stream).string());
    // Without its first frame, the over-allocated frame is the third of the chunk it is in.
    const Bytes over_allocated = read_file(vector_path("streams/l2-nonstandard-test32-size.bit"));
    const Bytes first = first_frames(over_allocated, 1);
    std::ofstream(folder / "later.mp2", std::ios::binary)
        .write(reinterpret_cast<const char*>(over_allocated.data() + first.size()),
               static_cast<std::streamsize>(over_allocated.size() - first.size()));
    inputs.push_back("later.mp2");

    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const std::vector<std::string> expected =
            engine_lines_by_frame(read_file(folder / input), folder / "engine.log");
        ASSERT_FALSE(expected.empty());
        const Outcome run = shell("mpadec -v " + input + " -o out.raw");
        EXPECT_EQ(run.status, 0) << run.errors;
        // "INPUT: frame 81 (1.944 s): Blocktype == 0 ..." without the add-on's own lines.
        std::vector<std::string> dated;
        std::istringstream errors(run.errors);
        for (std::string line; std::getline(errors, line);) {
            if (!line.starts_with(input + ": frame ") || line.find("AudioDecoder") != line.npos)
                continue;
            const std::size_t time = line.find(" (");
            const std::size_t text = line.find("): ");
            ASSERT_NE(text, std::string::npos) << line;
            dated.push_back(line.substr(input.size() + 2, time - input.size() - 2) + ": " +
                            line.substr(text + 3));
        }
        EXPECT_EQ(dated, expected) << run.errors;
    }
    const Outcome later = shell("mpadec -v later.mp2 -o out.raw");
    EXPECT_NE(later.errors.find("later.mp2: frame 11 (0.528 s): Frame too small for its "
                                "allocation: 6330 bits needed, 6144 held\n"),
              std::string::npos)
        << later.errors;
}

TEST_F(MpadecCli, GaplessTrimsWhatLamesTagAnnouncesUnlessToldNotTo)
{
    // 316 frames of 1152 samples; the tag announces 576 samples of encoder delay and 576 of
    // padding, and the decoder delays by 529 more.
    const std::string lame = vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit");
    ASSERT_EQ(shell("mpadec -q " + lame + " -o gapless.raw").status, 0);
    ASSERT_EQ(shell("mpadec -q --no-gapless " + lame + " -o whole.raw").status, 0);
    const Bytes gapless = read_file(folder / "gapless.raw");
    const Bytes whole = read_file(folder / "whole.raw");
    constexpr std::size_t SAMPLE_FRAME = 4;
    ASSERT_EQ(gapless.size(), (316 * 1152 - 576 - 576) * SAMPLE_FRAME);
    ASSERT_EQ(whole.size(), 316 * 1152 * SAMPLE_FRAME);
    const auto start = whole.begin() + (529 + 576) * SAMPLE_FRAME;
    EXPECT_TRUE(Bytes(start, start + static_cast<std::ptrdiff_t>(gapless.size())) == gapless);
}

// On a terminal, standard error shows a progress line that fits the terminal's width, and the
// decoders' lines pass through whole, each after the progress line is erased.
TEST_F(MpadecCli, OnATerminalDrawsProgressAndKeepsDiagnosticLinesWhole)
{
    if (shell("command -v script").status != 0)
        GTEST_SKIP() << "no script(1) to give mpadec a terminal";
    copy_in(LAYER3, "in.mp3");
    for (const int columns : {40, 120}) {
        SCOPED_TRACE(columns);
        const Outcome run =
            shell("script -qec \"stty cols " + std::to_string(columns) +
                  R"(; \"$MPADEC\" --truncate -v in.mp3 -o out.wav" /dev/null </dev/null)");
        EXPECT_EQ(run.status, 0);
        const std::string screen(run.output.begin(), run.output.end());
        EXPECT_NE(screen.find("\r\033[K100%  [="), std::string::npos) << screen;
        EXPECT_NE(screen.find("\r\033[Kin.mp3: frame 0 (0.000 s): AudioDecoder::SetInputFormat: "
                              "channels 1, bitrate 64000, framerate 44100\r\n"),
                  std::string::npos)
            << screen;
        // Each progress line stops short of the last column; messages end their lines.
        constexpr std::string_view ERASE = "\r\033[K";
        std::size_t lines = 0;
        for (auto at = screen.find(ERASE); at != std::string::npos; at = screen.find(ERASE, at)) {
            at += ERASE.size();
            const std::string line = screen.substr(at, screen.find('\r', at) - at);
            if (line.empty() || screen.compare(at + line.size(), 2, "\r\n") == 0)
                continue;
            lines++;
            EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
            if (columns == 120 && line.starts_with("100%")) {
                EXPECT_NE(line.find(" elapsed  "), std::string::npos) << line;
            }
        }
        EXPECT_GE(lines, 2u);
        EXPECT_TRUE(after_header(read_file(folder / "out.wav")) ==
                    decode_stream_file(vector_path(LAYER3)));
    }
}

struct NamingCase {
    const char* name;
    std::string arguments;  // run in a folder holding in.mp3 and the folder out/
    const char* output;     // the file it must write
    bool wav;
};

void PrintTo(const NamingCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutputNaming : public MpadecCli, public testing::WithParamInterface<NamingCase> {};

TEST_P(OutputNaming, WritesWhereTheCommandLineSays)
{
    copy_in(LAYER3, "in.mp3");
    fs::create_directory(folder / "out");
    const Outcome run = shell("mpadec --truncate " + GetParam().arguments);
    ASSERT_EQ(run.status, 0) << run.errors;
    const Bytes written = read_file(folder / GetParam().output);
    const Bytes pcm = decode_stream_file(vector_path(LAYER3));
    if (GetParam().wav) {
        ASSERT_GE(written.size(), 44u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
        EXPECT_TRUE(after_header(written) == pcm);
    } else {
        EXPECT_TRUE(written == pcm);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputNaming,
    testing::Values(NamingCase{"BesideTheInput", "in.mp3", "in.wav", true},
                    NamingCase{"RawBesideTheInput", "--format raw in.mp3", "in.raw", false},
                    NamingCase{"IntoADirectory", "in.mp3 -o out", "out/in.wav", true},
                    NamingCase{"RawByExtension", "in.mp3 -o out/x.pcm", "out/x.pcm", false},
                    NamingCase{"WavByUpperCaseExtension", "in.mp3 -o OUT.WAV", "OUT.WAV", true},
                    NamingCase{"WavDespiteTheExtension", "--format WAV in.mp3 -o x.pcm", "x.pcm",
                               true},
                    NamingCase{"StandardInputToAFile", "- -o x.wav <in.mp3", "x.wav", true}),
    [](const testing::TestParamInfo<NamingCase>& test) { return test.param.name; });

// An output that exists is left be and its input not decoded, which is no failure; the others
// are written in full, and the batch's last line counts them.
TEST_F(MpadecCli, NoClobberKeepsAnOutputThatExists)
{
    copy_in(LAYER3, "kept.mp3");
    copy_in(LAYER3, "new.mp3");
    copy_in("streams/l3-nonstandard-compl-sideinfo-blocktype.bit", "damaged.mp3");
    fs::create_directory(folder / "out");
    {
        std::ofstream(folder / "out/kept.wav") << "mine";
    }
    {
        std::ofstream(folder / "out/damaged.wav") << "mine";
    }
    const Outcome run = shell("mpadec -n -o out kept.mp3 new.mp3 damaged.mp3");
    EXPECT_EQ(run.status, 0);
    // Nothing is said of the inputs kept: they are not decoded.
    EXPECT_EQ(run.errors, "mpadec: 3 inputs: 1 decoded, 2 kept\n");
    EXPECT_TRUE(read_file(folder / "out/kept.wav") == Bytes({'m', 'i', 'n', 'e'}));
    ASSERT_EQ(shell("mpadec -q new.mp3 -o expected.wav").status, 0);
    EXPECT_TRUE(read_file(folder / "out/new.wav") == read_file(folder / "expected.wav"));
    EXPECT_EQ(shell("mpadec -q -n -o out kept.mp3 new.mp3").errors, "");
    const Outcome alone = shell("mpadec -n damaged.mp3 -o out/damaged.wav");
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.errors, "mpadec: damaged.mp3: out/damaged.wav exists, and is kept\n");
}

// A stream whose last frame lacks its last byte, as one of every few freshly encoded files ends:
// said once, and no damage, so --strict passes it.
TEST_F(MpadecCli, ACutLastFrameIsSaidOnceAndIsNoDamage)
{
    Bytes stream = read_file(vector_path(LAYER3));
    stream.pop_back();
    {
        std::ofstream(folder / "cut.mp3", std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()),
                   static_cast<std::streamsize>(stream.size()));
    }
    const Outcome run = shell("mpadec --strict cut.mp3 -o cut.raw");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "mpadec: cut.mp3: the input ends inside a frame, 1 byte short: the frame "
                          "at 3.056 s (byte 24450) is left out\n");
}

// A batch ends with one line of what became of its inputs, which -q keeps for a failure.
TEST_F(MpadecCli, ABatchEndsWithItsAccount)
{
    copy_in(LAYER3, "good.mp3");
    copy_in("streams/l3-nonstandard-compl-sideinfo-blocktype.bit", "damaged.mp3");
    {
        std::ofstream(folder / "junk.mp3") << "junk";
    }
    fs::create_directory(folder / "out");
    const Outcome run = shell("mpadec -q -o out good.mp3 damaged.mp3 junk.mp3");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.ends_with("\nmpadec: 3 inputs: 1 decoded, 1 damaged, 1 failed\n"))
        << run.errors;
    const Outcome clean = shell("mpadec -q -o out good.mp3 damaged.mp3");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.errors, "");
    const Outcome shown = shell("mpadec -o out good.mp3 damaged.mp3");
    EXPECT_TRUE(shown.errors.ends_with("\nmpadec: 2 inputs: 1 decoded, 1 damaged\n"))
        << shown.errors;
    const Outcome strict = shell("mpadec --strict -q -o out good.mp3 damaged.mp3");
    EXPECT_EQ(strict.status, 1);
    EXPECT_TRUE(strict.errors.ends_with("\nmpadec: 2 inputs: 1 decoded, 1 failed\n"))
        << strict.errors;
}

TEST_F(MpadecCli, ParallelBatchWritesWhatOneAtATimeWrites)
{
    const std::vector<std::string> streams = {
        "conformance/l1-fl8.bit",        "conformance/l2-fl10.bit",
        "conformance/l3-he_48khz.bit",   "conformance/M2L3_compl24.bit",
        "generated/shine-8000-mono.mp3", "generated/shine-44100-mono.mp3",
        "conformance/l3-sin1k0db.bit",   "conformance/l2-test32.bit"};
    std::string inputs;
    for (const std::string& stream : streams)
        inputs.append(" ").append(vector_path(stream).string());
    fs::create_directory(folder / "serial");
    fs::create_directory(folder / "parallel");
    ASSERT_EQ(shell("mpadec -q -o serial" + inputs).status, 0);
    ASSERT_EQ(shell("mpadec -q -j 4 -o parallel" + inputs).status, 0);
    for (const std::string& stream : streams) {
        const std::string name = fs::path(stream).replace_extension(".wav").filename().string();
        const Bytes serial = read_file(folder / "serial" / name);
        EXPECT_GT(serial.size(), 44u) << name;
        EXPECT_TRUE(read_file(folder / "parallel" / name) == serial) << name;
    }
}

// One input on many threads is cut into segments: the WAV and the lines are those of one
// thread, for intact streams, a stream damaged so that frames are lost (which the segments
// find at their joints), a stream whose last frame is cut (whose scan, beside the segments,
// sends it to one thread before anything is written), and standard input, which cannot be cut.
TEST_F(MpadecCli, OneInputOnManyThreadsWritesWhatOneThreadWrites)
{
    Bytes damaged = read_file(vector_path("long/noise_meandr.mp3"));
    for (std::size_t i = 300001; i < 300004; i++)
        damaged[i] ^= 0xff;
    write_in("damaged.mp3", damaged);
    Bytes cut = read_file(vector_path("long/MEANDR_PHASE0.mp3"));
    cut.resize(cut.size() - 100);
    write_in("cut.mp3", cut);
    copy_in("long/MEANDR_PHASE0.mp3", "phase0.mp3");
    copy_in("long/MIPSTest.mp3", "mips.mp3");
    for (const std::string input :
         {"phase0.mp3", "mips.mp3", "damaged.mp3", "cut.mp3", "- < phase0.mp3"}) {
        const Outcome serial = shell("mpadec -o serial.wav " + input);
        ASSERT_EQ(serial.status, 0) << serial.errors;
        for (const std::string threads : {"2", "3", "8"}) {
            SCOPED_TRACE(input + " on " + threads + " threads");
            const Outcome split = shell("mpadec -j " + threads + " -o split.wav " + input);
            EXPECT_EQ(split.status, 0);
            EXPECT_TRUE(read_file(folder / "split.wav") == read_file(folder / "serial.wav"));
            EXPECT_EQ(split.errors, serial.errors);
        }
    }
    // The damaged stream fails under --strict in the same words, split or not.
    const Outcome serial = shell("mpadec --strict -o serial.wav damaged.mp3");
    const Outcome split = shell("mpadec --strict -j 4 -o split.wav damaged.mp3");
    EXPECT_NE(serial.status, 0);
    EXPECT_EQ(split.status, serial.status);
    EXPECT_EQ(split.errors, serial.errors);
}

// Each decoder line says which input it is about, also when the inputs' lines come mixed
// from a batch decoded four at a time.
TEST_F(MpadecCli, DecoderLinesNameTheirInputInAParallelBatch)
{
    copy_in("streams/l3-nonstandard-compl-sideinfo-blocktype.bit", "damaged.mp3");
    const std::vector<std::string> good = {"conformance/l1-fl8.bit", "conformance/l2-fl10.bit",
                                           "conformance/l3-he_48khz.bit", LAYER3};
    std::string inputs = " damaged.mp3";
    for (std::size_t i = 0; i < good.size(); i++) {
        const std::string name = "good" + std::to_string(i) + ".mp3";
        copy_in(good[i], name);
        inputs += " " + name;
    }
    fs::create_directory(folder / "out");
    const Outcome run = shell("mpadec -v -j 4 -o out" + inputs);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("damaged.mp3: frame 81 (1.944 s): Blocktype == 0 and "
                              "window-switching == 1 not allowed.\n"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("good3.mp3: frame 0 (0.000 s): AudioDecoder::SetInputFormat: "
                              "channels 1, bitrate 64000, framerate 44100\n"),
              std::string::npos)
        << run.errors;
    std::size_t lines = 0;
    for (std::size_t start = 0, end; (end = run.errors.find('\n', start)) != std::string::npos;
         start = end + 1, lines++) {
        // mpadec's own lines (damaged.mp3's last frame is cut) name the input after its name.
        std::string line = run.errors.substr(start, end - start);
        if (line.starts_with("mpadec: "))
            line.erase(0, std::string("mpadec: ").size());
        const bool named = line.starts_with("damaged.mp3: ") ||
                           (line.starts_with("good") && line.find(".mp3: ") == 5);
        // The batch's account, last.
        if (end + 1 == run.errors.size()) {
            EXPECT_EQ(line, "5 inputs: 4 decoded, 1 damaged");
            continue;
        }
        EXPECT_TRUE(named) << line;
    }
    EXPECT_GE(lines, 1 + good.size());
}

TEST_F(MpadecCli, ABadInputInABatchFailsAloneAndIsNamed)
{
    copy_in(LAYER3, "good.mp3");
    fs::create_directory(folder / "out");
    fs::create_directory(folder / "folder.mp3");
    const Outcome run = shell("mpadec --truncate -j 2 missing.mp3 good.mp3 folder.mp3 -o out");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("mpadec: missing.mp3: cannot open for reading: No such file"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("mpadec: folder.mp3: cannot read: Is a directory"), std::string::npos)
        << run.errors;
    EXPECT_TRUE(after_header(read_file(folder / "out/good.wav")) ==
                decode_stream_file(vector_path(LAYER3)));
    EXPECT_FALSE(fs::exists(folder / "out/missing.wav"));
}

// A WAV file of PCM holds nothing to decode, and mpadec says so; a WAV file that wraps MPEG
// audio decodes as the stream it wraps.
TEST_F(MpadecCli, WavInputsAreToldApart)
{
    copy_in(LAYER3, "in.mp3");
    ASSERT_EQ(shell("mpadec -q in.mp3 -o pcm.wav").status, 0);
    const std::string said = "a WAV file of PCM (1 channel, 44100 Hz, 16 bits), not MPEG audio: "
                             "there is nothing to decode\n";
    for (const char* command : {"mpadec -q pcm.wav -o out.wav", "mpadec --info pcm.wav",
                                "mpadec -q - -o out.wav <pcm.wav"}) {
        SCOPED_TRACE(command);
        const Outcome run = shell(command);
        EXPECT_EQ(run.status, 1);
        const std::string input =
            run.errors.find("standard input") != std::string::npos ? "standard input" : "pcm.wav";
        EXPECT_EQ(run.errors, "mpadec: " + input + ": " + said);
    }
    EXPECT_FALSE(fs::exists(folder / "out.wav"));

    // RIFF, a "fmt " chunk of format 0x55 (MPEG Layer III), then the stream as its data.
    const Bytes stream = read_file(vector_path(LAYER3));
    Bytes wrapped = {'R',  'I',  'F', 'F', 0, 0, 0,    0, 'W', 'A', 'V',  'E',  'f', 'm',
                     't',  ' ',  16,  0,   0, 0, 0x55, 0, 1,   0,   0x44, 0xAC, 0,   0,
                     0x40, 0x1F, 0,   0,   1, 0, 0,    0, 'd', 'a', 't',  'a'};
    for (int shift = 0; shift < 32; shift += 8)
        wrapped.push_back(static_cast<std::uint8_t>(stream.size() >> shift));
    wrapped.insert(wrapped.end(), stream.begin(), stream.end());
    {
        std::ofstream out(folder / "mp3.wav", std::ios::binary);
        out.write(reinterpret_cast<const char*>(wrapped.data()), std::streamsize(wrapped.size()));
    }
    const Outcome run = shell("mpadec --truncate -q mp3.wav -o out.raw");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(read_file(folder / "out.raw") == decode_stream_file(vector_path(LAYER3)));
}

struct InfoCase {
    const char* stream;
    std::vector<std::string> members;  // "key":value as they must appear in the JSON object
    std::string options = "";
    int status = 0;  // as decoding would end
};

void PrintTo(const InfoCase& c, std::ostream* out)
{
    *out << c.stream;
}

class Info : public MpadecCli, public testing::WithParamInterface<InfoCase> {};

// The expected figures come from the streams' own header bits, tags and sizes.
TEST_P(Info, JsonHasTheStreamsFacts)
{
    const std::string input = vector_path(GetParam().stream).string();
    const Outcome run = shell("mpadec --info --json " + GetParam().options + " " + input);
    EXPECT_EQ(run.status, GetParam().status) << run.errors;
    const std::string json(run.output.begin(), run.output.end());
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
    EXPECT_NE(json.find("\"input\":\"" + input + "\""), std::string::npos) << json;
    for (const std::string& member : GetParam().members)
        EXPECT_NE(json.find(member), std::string::npos) << member << " not in " << json;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Info,
    testing::Values(
        InfoCase{"conformance/l1-fl1.bit",
                 {R"("version":"MPEG-1","layer":1,"sample_rate":32000,"channels":2,)",
                  R"("mode":"stereo","bitrate_kbps":384,"variable_bitrate":false,)",
                  R"("crc":true,"frames":49,"samples":18816,)",
                  R"("vbr_header":null,"encoder_delay":null,"padding":null,"tags":[])"}},
        InfoCase{"conformance/l2-fl10.bit",
                 {R"("layer":2,"sample_rate":32000,"channels":2,"mode":"stereo",)",
                  R"("bitrate_kbps":192,)", R"("crc":true,"frames":49,"samples":56448,)"}},
        // LAME's Info frame: 316 frames, 576 samples of delay and of padding.
        InfoCase{"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
                 {R"("layer":3,"sample_rate":44100,"channels":2,"mode":"joint stereo",)",
                  R"("bitrate_kbps":128,"variable_bitrate":false,)",
                  R"("crc":false,"frames":316,"samples":364032,)",
                  R"("duration_seconds":8.228571428571428,)",  // (316 x 1152 - 576 - 576) / 44100
                  R"("vbr_header":{"kind":"Info","frames":316,"bytes":132492},)",
                  R"("encoder_delay":576,"padding":576,)"}},
        // Untrimmed: all 316 x 1152 samples.
        InfoCase{"streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
                 {R"("samples":364032,"duration_seconds":8.25469387755102,)",
                  R"("encoder_delay":576,"padding":576,)"},
                 "--no-gapless"},
        // Ten frames at 48 kHz, then 32 kHz: the figures count what decoding gives, and it fails.
        InfoCase{
            "streams/l3-rate-change.bit",
            {R"("channels":1,)", R"("frames":10,"samples":11520,)", R"("duration_seconds":0.24,)",
             R"("format_change":{"time_seconds":0.24,"byte_offset":960,)"
             R"x("message":"the sampling rate changes from 48000 Hz to 32000 Hz at 0.240 s (byte 960)"})x"},
            "",
            1},
        // Ten mono frames, then stereo, then mono again: stereo throughout, and the change told.
        InfoCase{
            "conformance/l3-he_mode.bit",
            {R"("channels":2,)", R"("frames":128,"samples":147456,)", R"("format_change":null,)",
             R"("channel_change":{"time_seconds":0.2612244897959184,"byte_offset":4179,)"
             R"x("message":"the channel count changes from 1 to 2 at 0.261 s (byte 4179)"})x"}},
        // Its first two frames reach back into a reservoir it does not hold and decode to
        // nothing: the samples and duration are those that decoding writes, 315 x 1152.
        InfoCase{"conformance/l3-sin1k0db.bit",
                 {R"("frames":317,"samples":362880,"duration_seconds":8.228571428571428,)"}},
        // 63840 bytes in 150 frames of 1152 samples at 48 kHz, 3.6 s.
        InfoCase{"conformance/l3-he_48khz.bit",
                 {R"("bitrate_kbps":32,"variable_bitrate":true,)",
                  R"("average_bitrate_kbps":141.86666666666667,)"}},
        InfoCase{"conformance/M2L3_compl24.bit",
                 {R"("version":"MPEG-2","layer":3,"sample_rate":24000,"channels":1,)",
                  R"("mode":"single channel","bitrate_kbps":128,)",
                  R"("frames":212,"samples":122112,)"}},
        InfoCase{"streams/l3-nonstandard-id3v2.bit",
                 {R"("frames":1,)", R"("tags":[{"kind":"ID3v2.3","offset":0,"size":1856}],)",
                  R"("tag_text":{"title":"test title","artist":null,)"}},
        InfoCase{"streams/l3-nonstandard-apetag.bit",
                 {R"("tags":[{"kind":"APEv2","offset":192,"size":82}],)",
                  R"("tag_text":{"title":"test","artist":null,)"}}),
    [](const testing::TestParamInfo<InfoCase>& test) {
        std::string name = fs::path(test.param.stream).stem().string() + test.param.options;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// An input read once, front to back, is described as the same file is: the samples that
// decoding writes where frames decode to nothing, the channels of the widest frame, the
// damaged and cut frames, the CRC verdict, in the output, the lines and the status.
TEST_F(MpadecCli, InfoOfAPipeIsThatOfTheFile)
{
    // What is said of standard input as it would be said of in.mp3.
    const auto named = [](std::string said) {
        for (const std::string name : {"standard input", "\"input\":\"-\""}) {
            const std::string file = name.front() == '"' ? "\"input\":\"in.mp3\"" : "in.mp3";
            for (std::size_t at; (at = said.find(name)) != std::string::npos;)
                said.replace(at, name.size(), file);
        }
        return said;
    };
    for (const char* stream :
         {"conformance/l3-sin1k0db.bit", "conformance/l3-he_mode.bit", "long/MEANDR90.mp3",
          "streams/l2-nonstandard-fl1_fl2_ff.bit", "streams/l3-nonstandard-compl-sideinfo-size.bit",
          "streams/l3-nonstandard-vbrtag-only.bit"}) {
        SCOPED_TRACE(stream);
        copy_in(stream, "in.mp3");
        for (const std::string options : {"--info", "--info --json --no-gapless"}) {
            const Outcome file = shell("mpadec " + options + " in.mp3");
            const Outcome pipe = shell("cat in.mp3 | mpadec " + options + " -");
            EXPECT_EQ(named(std::string(pipe.output.begin(), pipe.output.end())),
                      std::string(file.output.begin(), file.output.end()));
            EXPECT_EQ(named(pipe.errors), file.errors);
            EXPECT_EQ(pipe.status, file.status);
        }
        fs::remove(folder / "in.mp3");
    }
    // The pipe is copied to a temporary file, not held in memory: where none can be made, so
    // it says.
    copy_in("conformance/l3-si.bit", "in.mp3");
    const Outcome nowhere =
        shell("cat in.mp3 | TMPDIR=" + (folder / "none").string() + " mpadec --info -");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.errors.find("standard input: cannot make a temporary file for the input"),
              std::string::npos)
        << nowhere.errors;
}

TEST_F(MpadecCli, InfoNamesEveryInputAndSaysWhichFailed)
{
    // Quotes, a backslash, a tab and a byte that is not UTF-8: the JSON must still parse.
    copy_in("conformance/l1-fl1.bit", "say \"hi\"\\\t\xff.bit");
    const Outcome json = shell("mpadec --info --json *.bit missing.mp3");
    EXPECT_EQ(json.status, 1);
    const std::string lines(json.output.begin(), json.output.end());
    const std::string escaped = R"({"input":"say \"hi\"\\\t)"
                                "\xEF\xBF\xBD"
                                R"(.bit",)";
    EXPECT_NE(lines.find(escaped + R"("version":"MPEG-1")"), std::string::npos) << lines;
    EXPECT_NE(lines.find("}\n"
                         R"({"input":"missing.mp3","error":"cannot open for reading: )"),
              std::string::npos)
        << lines;
    EXPECT_NE(json.errors.find("mpadec: missing.mp3: cannot open"), std::string::npos);

    const auto lame = vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit");
    const Outcome text = shell("mpadec --info " + lame.string());
    EXPECT_EQ(text.status, 0);
    const std::string said(text.output.begin(), text.output.end());
    for (const char* fact : {"MPEG-1 Layer III", "44100 Hz", "2 (joint stereo)", "128 kbit/s",
                             "0:08.229", "Info, 316 frames, 132492 bytes", "576 samples"})
        EXPECT_NE(said.find(fact), std::string::npos) << fact << " not in\n" << said;
}

// The text says so too, and standard error says what decoding would.
TEST_F(MpadecCli, InfoOnAFormatChangeCountsUpToItAndFailsAsDecodingDoes)
{
    copy_in("streams/l3-rate-change.bit", "in.mp3");
    const Outcome info = shell("mpadec --info in.mp3");
    EXPECT_EQ(info.status, 1);
    const std::string said(info.output.begin(), info.output.end());
    for (const char* fact : {"frames:         10, before the format change\n",
                             "samples:        11520 per channel, before the format change\n",
                             "duration:       0:00.240\n",
                             "format change:  the sampling rate changes from 48000 Hz to 32000 Hz "
                             "at 0.240 s (byte 960); decoding stops there\n"})
        EXPECT_NE(said.find(fact), std::string::npos) << fact << " not in\n" << said;
    EXPECT_EQ(info.errors, "mpadec: in.mp3: the sampling rate changes from 48000 Hz to 32000 Hz "
                           "at 0.240 s (byte 960); decoding stops there\n");
    const Outcome decode = shell("mpadec -q in.mp3 -o out.raw");
    EXPECT_EQ(decode.status, info.status);
    EXPECT_EQ(decode.errors, "mpadec: in.mp3: the sampling rate changes from 48000 Hz to 32000 Hz "
                             "at 0.240 s (byte 960); the output stops there\n");
    EXPECT_EQ(fs::file_size(folder / "out.raw"), 11520u * 2);
}

// Tags made byte by byte, each case with what --info must read from it: ID3v2.2, 2.3 and 2.4
// with every text encoding and with unsynchronisation, ID3v1.1 and APEv2.
Bytes synchsafe(std::size_t value)
{
    return {static_cast<std::uint8_t>(value >> 21 & 0x7F),
            static_cast<std::uint8_t>(value >> 14 & 0x7F),
            static_cast<std::uint8_t>(value >> 7 & 0x7F), static_cast<std::uint8_t>(value & 0x7F)};
}

Bytes big_endian(std::size_t value, int bytes)
{
    Bytes out;
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text_bytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The text encodings of ID3v2: 0 Latin-1, 1 UTF-16 with its byte-order mark, 2 UTF-16BE, 3 UTF-8.
Bytes latin1(std::string_view text)
{
    return Bytes{0} + text_bytes(text);
}

Bytes utf16(std::u16string_view text, bool little_endian_with_bom)
{
    Bytes out = little_endian_with_bom ? Bytes{1, 0xFF, 0xFE} : Bytes{2};
    for (const char16_t c : text) {
        const std::uint8_t low = static_cast<std::uint8_t>(c),
                           high = static_cast<std::uint8_t>(c >> 8);
        out.insert(out.end(), little_endian_with_bom
                                  ? std::initializer_list<std::uint8_t>{low, high}
                                  : std::initializer_list<std::uint8_t>{high, low});
    }
    return out;
}

Bytes utf8(std::string_view text)
{
    return Bytes{3} + text_bytes(text);
}

// The unsynchronisation scheme: a zero after each 0xFF that a false sync or a zero follows.
Bytes unsynchronised(const Bytes& bytes)
{
    Bytes out;
    for (std::size_t i = 0; i < bytes.size(); i++) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF &&
            (i + 1 == bytes.size() || bytes[i + 1] >= 0xE0 || bytes[i + 1] == 0))
            out.push_back(0);
    }
    return out;
}

Bytes frame22(std::string_view id, const Bytes& data)
{
    return text_bytes(id) + big_endian(data.size(), 3) + data;
}

Bytes frame23(std::string_view id, const Bytes& data)
{
    return text_bytes(id) + big_endian(data.size(), 4) + Bytes{0, 0} + data;
}

// Unsynchronised frame by frame, as 2.4 does it, with the frame's flag set.
Bytes frame24_unsynchronised(std::string_view id, const Bytes& data)
{
    const Bytes stored = unsynchronised(data);
    return text_bytes(id) + synchsafe(stored.size()) + Bytes{0, 0x02} + stored;
}

Bytes id3v2(std::uint8_t version, const Bytes& frames, bool unsynchronisation = false)
{
    const std::uint8_t flags = unsynchronisation ? 0x80 : 0;
    return text_bytes("ID3") + Bytes{version, 0, flags} + synchsafe(frames.size()) + frames;
}

Bytes padded(std::string_view text, std::size_t size)
{
    Bytes out = text_bytes(text);
    out.resize(size, 0);
    return out;
}

Bytes id3v1(std::string_view title, std::string_view artist, std::string_view album,
            std::string_view year, std::string_view comment, std::uint8_t track, std::uint8_t genre)
{
    return text_bytes("TAG") + padded(title, 30) + padded(artist, 30) + padded(album, 30) +
           padded(year, 4) + padded(comment, 28) + Bytes{0, track, genre};
}

Bytes little_endian32(std::size_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Items, then a footer: the tag's usual place at the end of a stream.
Bytes ape(const std::vector<std::pair<std::string, std::string>>& items)
{
    Bytes body;
    for (const auto& [key, value] : items)
        body = body + little_endian32(value.size()) + little_endian32(0) + text_bytes(key) +
               Bytes{0} + text_bytes(value);
    return body + text_bytes("APETAGEX") + little_endian32(2000) +
           little_endian32(body.size() + 32) + little_endian32(items.size()) + little_endian32(0) +
           Bytes(8, 0);
}

struct TagCase {
    const char* name;
    Bytes before;  // the stream's bytes go between
    Bytes after;
    const char* tag_text;  // as --info --json has it
    const char* text;      // lines --info writes
    const char* stream = LAYER3;
};

void PrintTo(const TagCase& c, std::ostream* out)
{
    *out << c.name;
}

class TagText : public MpadecCli, public testing::WithParamInterface<TagCase> {};

TEST_P(TagText, InfoReadsItFromAFileAndFromStandardInput)
{
    const Bytes stream = read_file(vector_path(GetParam().stream));
    const Bytes tagged = GetParam().before + stream + GetParam().after;
    {
        std::ofstream out(folder / "in.mp3", std::ios::binary);
        out.write(reinterpret_cast<const char*>(tagged.data()), std::streamsize(tagged.size()));
    }
    for (const char* input : {"in.mp3", "- <in.mp3"}) {
        SCOPED_TRACE(input);
        const Outcome json = shell(std::string("mpadec --info --json ") + input);
        EXPECT_EQ(json.status, 0) << json.errors;
        const std::string line(json.output.begin(), json.output.end());
        EXPECT_NE(line.find(std::string("\"tag_text\":") + GetParam().tag_text), std::string::npos)
            << line;
        const Outcome text = shell(std::string("mpadec --info ") + input);
        const std::string said(text.output.begin(), text.output.end());
        EXPECT_NE(said.find(GetParam().text), std::string::npos) << said;
    }
    EXPECT_TRUE(shell("mpadec --truncate -q in.mp3 -o out.raw").status == 0 &&
                read_file(folder / "out.raw") ==
                    decode_stream_file(vector_path(GetParam().stream)));
}

INSTANTIATE_TEST_SUITE_P(
    Tags, TagText,
    testing::Values(
        TagCase{"Id3v22Latin1",
                id3v2(2, frame22("TT2", latin1("Caf\xE9")) + frame22("TP1", latin1("Artist")) +
                             frame22("TAL", latin1("Album")) + frame22("TYE", latin1("1999")) +
                             frame22("TRK", latin1("3/12")) + frame22("TCO", latin1("(17)")) +
                             frame22("COM",
                                     Bytes{0} + text_bytes("eng") + Bytes{0} + text_bytes("Said"))),
                {},
                R"({"title":"Café","artist":"Artist","album":"Album","year":1999,"track":"3/12",)"
                R"("genre":"Rock","comment":"Said"})",
                "  title:          Café\n  artist:         Artist\n  album:          Album\n"
                "  year:           1999\n  track:          3/12\n  genre:          Rock\n"
                "  comment:        Said\n"},
        TagCase{"Id3v23Utf16",
                id3v2(3, frame23("TIT2", utf16(u"Ünïcode ♪", true)) +
                             frame23("TPE1", utf16(u"Ωmega", true))),
                {},
                R"({"title":"Ünïcode ♪","artist":"Ωmega","album":null,)",
                "  title:          Ünïcode ♪\n  artist:         Ωmega\n"},
        // The byte-order mark 0xFF 0xFE is a false sync: unsynchronisation breaks it up.
        TagCase{"Id3v23Unsynchronised",
                id3v2(3,
                      unsynchronised(frame23("TIT2", utf16(u"Ünïcode", true)) +
                                     frame23("TALB", latin1("\xFF\xE9t\xE9"))),
                      true),
                {},
                R"({"title":"Ünïcode","artist":null,"album":"ÿété",)",
                "  title:          Ünïcode\n  album:          ÿété\n"},
        TagCase{"Id3v24UnsynchronisedUtf8AndUtf16BigEndian",
                id3v2(4,
                      frame24_unsynchronised("TIT2", latin1("\xFF\xE9")) +
                          frame24_unsynchronised("TPE1", utf8("Björk")) +
                          frame24_unsynchronised("TALB", utf16(u"Ωmega", false)) +
                          frame24_unsynchronised("TDRC", latin1("2004-05-06")) +
                          frame24_unsynchronised("TRCK", latin1("7")),
                      true),
                {},
                R"({"title":"ÿé","artist":"Björk","album":"Ωmega","year":2004,"track":7,)"
                R"("genre":null,"comment":null})",
                "  title:          ÿé\n  artist:         Björk\n  album:          Ωmega\n"
                "  year:           2004\n  track:          7\n"},
        TagCase{"Id3v11",
                {},
                id3v1("Title", "Artist", "Album", "1987", "Note", 5, 8),
                R"({"title":"Title","artist":"Artist","album":"Album","year":1987,"track":5,)"
                R"("genre":"Jazz","comment":"Note"})",
                "  genre:          Jazz\n  comment:        Note\n"},
        TagCase{"ApeV2",
                {},
                ape({{"Title", "Tïtle"},
                     {"Artist", "Ärtist"},
                     {"Album", "Album"},
                     {"Year", "2010"},
                     {"Track", "12"},
                     {"Genre", "Ambient"},
                     {"Comment", "Line one\nline two"}}),
                R"({"title":"Tïtle","artist":"Ärtist","album":"Album","year":2010,"track":12,)"
                R"("genre":"Ambient","comment":"Line one\nline two"})",
                "  comment:        Line one line two\n"},
        // Where both have a field, ID3v2's counts; ID3v1 fills in what it lacks.
        TagCase{"Id3v2OverId3v1", id3v2(3, frame23("TIT2", latin1("Long title"))),
                id3v1("Short", "Artist", "", "", "", 0, 255),
                R"({"title":"Long title","artist":"Artist","album":null,"year":null,)"
                R"("track":null,"genre":null,"comment":null})",
                "ID3v1 (128 bytes at 24690)\n  title:          Long title\n"
                "  artist:         Artist\n"},
        // Standard input keeps only the ends of a long stream, where the tags lie.
        TagCase{"AroundALongStream", id3v2(4, frame24_unsynchronised("TIT2", utf8("Löng"))),
                ape({{"Artist", "Ärtist"}}), R"({"title":"Löng","artist":"Ärtist","album":null,)",
                "  title:          Löng\n  artist:         Ärtist\n", "long/MEANDR_PHASE0.mp3"},
        TagCase{"None",
                {},
                {},
                R"({"title":null,"artist":null,"album":null,"year":null,"track":null,)"
                R"("genre":null,"comment":null})",
                "  tags:           none\n"}),
    [](const testing::TestParamInfo<TagCase>& test) { return test.param.name; });

TEST_F(MpadecCli, InfoThatCannotBeWrittenFails)
{
    copy_in(LAYER3, "in.mp3");
    const Outcome run = shell("mpadec --info in.mp3 >/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("mpadec: cannot write standard output: "), std::string::npos)
        << run.errors;
}

// A full disk: the one frame's 2304 bytes of PCM fit in the output's buffer, so only the last
// flush can fail; the WAV header and data also go out late.
TEST_F(MpadecCli, OutputThatCannotBeWrittenFails)
{
    copy_in("streams/l3-nonstandard-id3v2.bit", "in.mp3");
    for (const char* format : {"raw", "wav"}) {
        SCOPED_TRACE(format);
        const Outcome run = shell(std::string("mpadec -q in.mp3 -o /dev/full --format ") + format);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("mpadec: in.mp3: "), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find("/dev/full: No space left on device"), std::string::npos)
            << run.errors;
    }
}

// --start, --length and --end cut the output exactly where the whole decode holds those
// sample frames, counted after gapless trimming or, with --no-gapless, before it: from a file
// by seeking, from standard input by reading and leaving out, and on several threads.
struct RangeCase {
    const char* stream;
    std::string options;
    std::uint64_t first;
    std::optional<std::uint64_t> count;  // nothing: to the end
    bool from_standard_input_too = true;
};

TEST_F(MpadecCli, ARangeIsTheMatchingSliceOfTheWholeDecode)
{
    const char* const tagged = "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit";
    const RangeCase cases[] = {
        {"conformance/l1-fl8.bit", "--start 0.1 --length 0.2", 4410, 8820},
        {"conformance/l2-fl10.bit", "--start 1000s --end 1.2", 1000, 37400},
        {tagged, "--start 0:01.5 --length 44100s", 66150, 44100},
        {tagged, "--no-gapless --start 0:01.5 --length 44100s", 66150, 44100},
        {tagged, "--start 8.2", 361620, std::nullopt},
        {tagged, "--no-gapless --end 2000s", 0, 2000},
        {"generated/shine-8000-mono.mp3", "--start 0.3", 2400, std::nullopt},
        {"long/MEANDR_PHASE0.mp3", "-j 3 --start 30 --length 20", 1440000, 960000, false},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " " + c.options);
        const std::string input = vector_path(c.stream).string();
        const bool untrimmed = c.options.find("--no-gapless") != std::string::npos;
        const Outcome whole =
            shell("mpadec -q --format raw " + input + " -o -" + (untrimmed ? " --no-gapless" : ""));
        ASSERT_EQ(whole.status, 0) << whole.errors;
        const std::size_t frame_bytes =
            c.stream == std::string("generated/shine-8000-mono.mp3") ? 2 : 4;
        const std::size_t from = static_cast<std::size_t>(c.first) * frame_bytes;
        ASSERT_LT(from, whole.output.size());
        const std::size_t to =
            c.count ? from + static_cast<std::size_t>(*c.count) * frame_bytes : whole.output.size();
        ASSERT_LE(to, whole.output.size());
        const Bytes expected(whole.output.begin() + static_cast<std::ptrdiff_t>(from),
                             whole.output.begin() + static_cast<std::ptrdiff_t>(to));
        const std::string range = "mpadec -q --format raw " + c.options;
        const Outcome from_file = shell(range + " " + input + " -o -");
        EXPECT_EQ(from_file.status, 0) << from_file.errors;
        EXPECT_TRUE(from_file.output == expected)
            << from_file.output.size() << " bytes where " << expected.size() << " were due";
        if (!c.from_standard_input_too)
            continue;
        const Outcome piped = shell("cat " + input + " | " + range + " - -o -");
        EXPECT_EQ(piped.status, 0) << piped.errors;
        EXPECT_TRUE(piped.output == expected)
            << piped.output.size() << " bytes where " << expected.size() << " were due";
    }
}

// A start at or past the end fails the input, which leaves no output, in mpadec's words.
TEST_F(MpadecCli, AStartPastTheEndFailsTheInput)
{
    copy_in("conformance/l2-fl10.bit", "in.mp2");
    for (const std::string& input : {std::string("in.mp2"), std::string("- <in.mp2")}) {
        SCOPED_TRACE(input);
        const Outcome run = shell("mpadec --start 56448s " + input + " -o out.wav");
        EXPECT_EQ(run.status, 1);
        const std::string name = input == "in.mp2" ? "in.mp2" : "standard input";
        EXPECT_EQ(run.errors, "mpadec: " + name +
                                  ": --start 56448s lies past the end of the "
                                  "stream, which is 1.764 s (56448 sample frames) long\n");
        EXPECT_FALSE(fs::exists(folder / "out.wav"));
    }
}

// Files joined end to end lose a frame at each join (the cut last frame of each and the frame
// after it), which a file's index knows as the decode does: a start at the decoded length
// fails from a file as from standard input, and one sample frame before it gives that frame.
TEST_F(MpadecCli, AStartAtTheEndOfJoinedFilesFailsAsTheDecodeEnds)
{
    const std::string part = vector_path("conformance/l3-sin1k0db.bit").string();
    ASSERT_EQ(shell("cat " + part + " " + part + " " + part + " >joined.mp3").status, 0);
    const Outcome whole = shell("mpadec -q --format raw - -o - <joined.mp3");
    ASSERT_EQ(whole.status, 0) << whole.errors;
    const std::size_t frames = whole.output.size() / 4;
    const std::string end = std::to_string(frames) + "s";
    for (const std::string& input : {std::string("joined.mp3"), std::string("- <joined.mp3")}) {
        SCOPED_TRACE(input);
        const Outcome past = shell("mpadec -q --start " + end + " --format raw " + input + " -o -");
        EXPECT_EQ(past.status, 1);
        EXPECT_NE(past.errors.find("(" + std::to_string(frames) + " sample frames) long"),
                  std::string::npos)
            << past.errors;
        const Outcome last = shell("mpadec -q --start " + std::to_string(frames - 1) +
                                   "s --format raw " + input + " -o -");
        EXPECT_EQ(last.status, 0) << last.errors;
        EXPECT_TRUE(last.output == Bytes(whole.output.end() - 4, whole.output.end()))
            << last.output.size() << " bytes";
    }
}

struct UsageCase {
    const char* name;
    std::string arguments;  // run in a folder holding in.mp3, b/in.mp3 and out.wav
    int status;
    const char* message;      // on standard output for help and version, standard error otherwise
    bool help_helps = false;  // the error points to --help
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class Usage : public MpadecCli, public testing::WithParamInterface<UsageCase> {};

TEST_P(Usage, ExitsWithItsStatusAndSaysWhy)
{
    copy_in(LAYER3, "in.mp3");
    fs::create_directory(folder / "b");
    copy_in(LAYER3, "b/in.mp3");
    copy_in(LAYER3, "out.wav");
    const Outcome run = shell("mpadec " + GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status);
    if (run.status != 2) {
        const std::string said =
            run.status == 0 ? std::string(run.output.begin(), run.output.end()) : run.errors;
        EXPECT_NE(said.find(GetParam().message), std::string::npos) << said;
    } else {
        // In mpadec's own voice, one line, and the way to --help only where it shows the way.
        const std::string help =
            GetParam().help_helps ? "Run mpadec --help to see the options.\n" : "";
        EXPECT_EQ(run.errors, "mpadec: " + std::string(GetParam().message) + "\n" + help);
    }
    // Nothing is decoded after a usage error, and no input is touched.
    EXPECT_FALSE(fs::exists(folder / "in.wav"));
    EXPECT_TRUE(read_file(folder / "in.mp3") == read_file(vector_path(LAYER3)));
    EXPECT_TRUE(read_file(folder / "out.wav") == read_file(vector_path(LAYER3)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    testing::Values(
        UsageCase{"Help", "--help", 0, "Usage: mpadec"},
        UsageCase{"Version", "--version", 0, "mpadec 1.1.0"},
        UsageCase{"NoInput", "", 2,
                  "no input: name the MPEG audio files to decode, or - for standard input", true},
        UsageCase{"UnknownOption", "--frobnicate in.mp3", 2, "unknown option --frobnicate", true},
        UsageCase{"NoValue", "in.mp3 -o", 2, "--output needs a value", true},
        UsageCase{"NoJobs", "-j 0 in.mp3", 2,
                  "--jobs 0: the number of streams decoded at a time is 1 to 1024"},
        UsageCase{"JobsNotANumber", "-j 4x in.mp3", 2,
                  "--jobs 4x: the number of streams decoded at a time is 1 to 1024"},
        UsageCase{"UnknownFormat", "--format flac in.mp3", 2,
                  "--format flac: the formats are wav and raw"},
        UsageCase{"UnknownBits", "--bits 20 in.mp3", 2,
                  "--bits 20: the sample formats are 16, 24, 32 and float"},
        UsageCase{"DitherOfFloats", "--bits float --dither in.mp3", 2,
                  "--dither goes with integer samples (--bits 16, 24 or 32): floats are never "
                  "rounded"},
        UsageCase{"DitherOfTruncatedSamples", "--truncate --dither in.mp3", 2,
                  "--dither and --truncate: dither goes before rounding to nearest, and "
                  "--truncate gives the add-on's samples as they are: choose one"},
        UsageCase{"TruncateAt24Bits", "--bits 24 --truncate in.mp3", 2,
                  "--truncate goes with 16-bit samples, the add-on's own: --bits 24 rounds to "
                  "nearest"},
        UsageCase{"InfoWithTruncate", "--info --truncate in.mp3", 2,
                  "--info decodes nothing, so --truncate has no use with it"},
        UsageCase{"UnknownChannels", "--channels 3 in.mp3", 2,
                  "--channels 3: the choices are 1, 2, left and right"},
        UsageCase{"InfoWithChannels", "--info --channels left in.mp3", 2,
                  "--info decodes nothing, so --channels has no use with it"},
        UsageCase{"InfoWithBits", "--info --bits 24 in.mp3", 2,
                  "--info decodes nothing, so --bits has no use with it"},
        UsageCase{"JsonWithoutInfo", "--json in.mp3", 2, "--json goes with --info"},
        UsageCase{"InfoWithOutput", "--info in.mp3 -o x.wav", 2,
                  "--info decodes nothing, so --output has no use with it"},
        UsageCase{"InfoWithFormat", "--info --format raw in.mp3", 2,
                  "--info decodes nothing, so --format has no use with it"},
        UsageCase{"InfoWithNoClobber", "--info -n in.mp3", 2,
                  "--info decodes nothing, so --no-clobber has no use with it"},
        UsageCase{"InfoWithVerbose", "--info -v in.mp3", 2,
                  "--info decodes nothing, so --verbose has no use with it"},
        UsageCase{"InfoWithStrict", "--info --strict in.mp3", 2,
                  "--info decodes nothing, so --strict has no use with it"},
        UsageCase{"VerboseAndQuiet", "-v -q in.mp3", 2,
                  "--verbose shows every decoder line and --quiet none: choose one"},
        UsageCase{"EmptyAddonPath", R"(--addon "" in.mp3)", 2,
                  "--addon needs the path of the add-on image"},
        UsageCase{"OutputDirectoryMissing", "in.mp3 -o nodir/", 2,
                  "the directory nodir/ does not exist"},
        UsageCase{"OutputDirectoryIsAFile", "in.mp3 -o out.wav/", 2, "out.wav/ is not a directory"},
        UsageCase{"SeveralInputsToOneFile", "in.mp3 b/in.mp3 -o x.wav", 2,
                  "with several inputs, --output must name an existing directory"},
        UsageCase{"StandardInputInABatch", "- in.mp3 -o .", 2,
                  "standard input must be the only input, and its output a file or -"},
        UsageCase{"TwoInputsOneOutput", "in.mp3 b/in.mp3 -o .", 2,
                  "several inputs would be decoded to ./in.wav"},
        UsageCase{"OutputIsTheInput", "out.wav", 2, "out.wav would be both input and output"},
        UsageCase{"StandardOutputIsTheInput", "in.mp3 -o - 1<>in.mp3", 2,
                  "standard output would be both input and output"},
        UsageCase{"OutputIsStandardInput", "- -o out.wav <out.wav", 2,
                  "out.wav would be both input and output"},
        UsageCase{"HelpThatCannotBeWritten", "--help >/dev/full", 1,
                  "mpadec: cannot write standard output"},
        UsageCase{"VersionThatCannotBeWritten", "--version >/dev/full", 1,
                  "mpadec: cannot write standard output"},
        UsageCase{"StandardInputDescribedTwice", "--info - - <in.mp3", 2,
                  "standard input can be described only once"},
        UsageCase{"MalformedTime", "--start 1:x in.mp3", 2,
                  "--start 1:x: a time is seconds (1.5), m:ss.fff or h:mm:ss.fff (1:02.5), or "
                  "sample frames (44100s)"},
        UsageCase{"NegativeTime", "--start=-1.5 in.mp3", 2,
                  "--start -1.5: a time cannot be negative"},
        UsageCase{"EmptyTime", R"(--length "" in.mp3)", 2, "--length needs a time"},
        UsageCase{"LengthAndEnd", "--length 1 --end 2 in.mp3", 2,
                  "--length and --end both say where the output ends: choose one"},
        UsageCase{"EndBeforeStart", "--start 1:00 --end 59.5 in.mp3", 2,
                  "--end 59.5 does not lie after --start 1:00"},
        UsageCase{"EndAtTheStart", "--start 1 --end 1 in.mp3", 2,
                  "--end 1 does not lie after --start 1"},
        UsageCase{"EmptyLength", "--length 0.000 in.mp3", 2,
                  "--length 0.000: the output would be empty"},
        UsageCase{"InfoWithStart", "--info --start 1 in.mp3", 2,
                  "--info decodes nothing, so --start has no use with it"}),
    [](const testing::TestParamInfo<UsageCase>& test) { return test.param.name; });

// One frame whose header says stereo in a mono stream is left out with a word, decoding and
// describing alike; a change of format that the frames after it bear out still ends the output.
TEST_F(MpadecCli, ADamagedHeaderCostsOnlyItsFrameWhereARealChangeEndsTheOutput)
{
    copy_in("streams/l3-nonstandard-compl-sideinfo-size.bit", "damaged.mp3");
    const std::string left_out =
        "mpadec: damaged.mp3: a damaged frame at 0.624 s (byte 4992) is left out: its header says "
        "2 channels in a stream of 1 channel, and no frame after it does\n";
    const Outcome decoded = shell("mpadec damaged.mp3 -o damaged.raw");
    EXPECT_EQ(decoded.status, 0) << decoded.errors;
    EXPECT_NE(decoded.errors.find(left_out), std::string::npos) << decoded.errors;
    EXPECT_EQ(fs::file_size(folder / "damaged.raw"), 215u * 1152 * 2);  // of 216 whole frames
    const Outcome described = shell("mpadec --info --json damaged.mp3");
    EXPECT_EQ(described.status, 0) << described.errors;
    EXPECT_NE(described.errors.find(left_out), std::string::npos) << described.errors;
    const std::string facts(described.output.begin(), described.output.end());
    for (const char* fact : {R"("frames":215,"samples":247680,"duration_seconds":5.16,)",
                             R"("format_change":null,"channel_change":null})"})
        EXPECT_NE(facts.find(fact), std::string::npos) << fact << " not in " << facts;

    copy_in("streams/l3-rate-change.bit", "changing.mp3");
    const Outcome changing = shell("mpadec changing.mp3 -o changing.raw");
    EXPECT_EQ(changing.status, 1);
    EXPECT_NE(changing.errors.find("mpadec: changing.mp3: the sampling rate changes from 48000 Hz "
                                   "to 32000 Hz at 0.240 s (byte 960); the output stops there\n"),
              std::string::npos)
        << changing.errors;
    EXPECT_EQ(changing.errors.find("left out"), std::string::npos) << changing.errors;
    EXPECT_EQ(fs::file_size(folder / "changing.raw"), 10u * 1152 * 2);
    const Outcome change_described = shell("mpadec --info --json changing.mp3");
    const std::string change_facts(change_described.output.begin(), change_described.output.end());
    // Counted, as decoded, up to the change.
    EXPECT_NE(change_facts.find(R"("frames":10,)"), std::string::npos) << change_facts;
    EXPECT_NE(change_facts.find(R"("format_change":{"time_seconds":0.24,)"), std::string::npos)
        << change_facts;
}

// What the reader leaves out, in --info --json's fields as well as on standard error (where -q
// keeps it off), alike for a file and for standard input: damaged headers, each counted, and a
// last frame cut short by the input's end, which is no damage.
TEST_F(MpadecCli, InfoJsonHasTheDamageAndTheCutEnd)
{
    copy_in("streams/l3-nonstandard-compl-sideinfo-size.bit", "damaged.mp3");
    copy_in("streams/l3-nonstandard-compl-sideinfo-blocktype.bit", "cut.mp3");
    copy_in("conformance/l2-fl10.bit", "whole.mp2");
    ASSERT_EQ(shell("head -c 10100 whole.mp2 > half.mp2").status, 0);
    const std::string damaged_header =
        R"("a damaged frame at 0.624 s (byte 4992) is left out: its header says 2 channels in a )"
        R"(stream of 1 channel, and no frame after it does")";
    const struct {
        const char* input;
        std::string fields;
    } cases[] = {
        {"damaged.mp3", R"("damaged_frames":1,"damaged_headers":[)" + damaged_header +
                            R"(],"cut_end":"the input ends inside a frame, 169 bytes short: the )"
                            R"(frame at 5.160 s (byte 41472) is left out",)"},
        {"cut.mp3", R"("damaged_frames":0,"damaged_headers":[],"cut_end":"the input ends inside )"
                    R"(a frame, 169 bytes short: the frame at 5.184 s (byte 41472) is left out",)"},
        {"half.mp2", R"("damaged_frames":0,"damaged_headers":[],"cut_end":"the input ends inside )"
                     R"(a frame, 268 bytes short: the frame at 0.396 s (byte 9504) is left out",)"},
        {"whole.mp2", R"("damaged_frames":0,"damaged_headers":[],"cut_end":null,)"},
    };
    for (const auto& c : cases) {
        for (const std::string& input : {std::string(c.input), "- < " + std::string(c.input)}) {
            const Outcome described = shell("mpadec -q --info --json " + input);
            EXPECT_EQ(described.status, 0) << input << described.errors;
            EXPECT_EQ(described.errors, "") << input;
            const std::string json(described.output.begin(), described.output.end());
            EXPECT_NE(json.find(c.fields), std::string::npos) << c.fields << " not in " << json;
        }
    }
}

// A Layer II stream joined to a Layer III one of the same rate and channels decodes as the two
// decode alone, one after the other, from a decoder each (which -v shows, dated where the
// second begins), and --info says where the layer changes.
// A stream whose channel count changes decodes whole, exit 0: from a file in the most channels
// its frames have, from standard input in its first frame's, and in the count --channels asks
// for from either, the library's output bit for bit.
TEST_F(MpadecCli, AChangeOfChannelCountDecodesTheWholeStream)
{
    copy_in("conformance/l3-he_mode.bit", "in.mp3");
    const Bytes stream = read_file(vector_path("conformance/l3-he_mode.bit"));
    struct Case {
        const char* command;
        mpeg_audio::Channels channels;
        bool once;
    };
    const Case cases[] = {
        {"mpadec -q in.mp3 -o out.wav", mpeg_audio::Channels::as_stream, false},
        {"cat in.mp3 | mpadec -q - -o out.wav", mpeg_audio::Channels::as_stream, true},
        {"mpadec -q --channels 1 in.mp3 -o out.wav", mpeg_audio::Channels::mono, false},
        {"cat in.mp3 | mpadec -q --channels 2 - -o out.wav", mpeg_audio::Channels::stereo, true},
        {"mpadec -q --channels left in.mp3 -o out.wav", mpeg_audio::Channels::left, false},
        {"cat in.mp3 | mpadec -q --channels right - -o out.wav", mpeg_audio::Channels::right, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome run = shell(c.command);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        mpeg_audio::Options options = library_options();
        options.channels = c.channels;
        std::size_t at = 0;
        auto expected = c.once ? mpeg_audio::Stream::open_callback(
                                     [&](std::span<std::uint8_t> into) {
                                         const std::size_t count =
                                             std::min(into.size(), stream.size() - at);
                                         std::memcpy(into.data(), stream.data() + at, count);
                                         at += count;
                                         return count;
                                     },
                                     {}, options)
                               : mpeg_audio::Stream::open_memory(stream, options);
        const Samples pcm = read_samples(expected);
        EXPECT_EQ(pcm.size(), 128u * 1152 * static_cast<std::size_t>(expected.channels()));
        const Bytes wav = read_file(folder / "out.wav");
        ASSERT_GE(wav.size(), 44u);
        EXPECT_EQ(wav[22], expected.channels());
        EXPECT_TRUE(after_header(wav) ==
                    Bytes(reinterpret_cast<const std::uint8_t*>(pcm.data()),
                          reinterpret_cast<const std::uint8_t*>(pcm.data()) + pcm.size() * 2));
    }
}

TEST_F(MpadecCli, AChangeOfLayerGoesOnFromANewDecoder)
{
    const Bytes joined_bytes = concat({read_file(vector_path("conformance/l2-fl11.bit")),
                                       read_file(vector_path("conformance/l3-hecommon.bit"))});
    std::ofstream(folder / "joined.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(joined_bytes.data()),
               static_cast<std::streamsize>(joined_bytes.size()));
    const Outcome alone2 = shell("mpadec -q --format raw " +
                                 vector_path("conformance/l2-fl11.bit").string() + " -o -");
    const Outcome alone3 = shell("mpadec -q --format raw " +
                                 vector_path("conformance/l3-hecommon.bit").string() + " -o -");
    const Outcome joined = shell("mpadec --format raw joined.mp3 -o -");
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.errors, "");
    EXPECT_TRUE(joined.output == concat({alone2.output, alone3.output}))
        << joined.output.size() << " bytes where " << alone2.output.size() + alone3.output.size()
        << " were due";
    const Outcome verbose = shell("mpadec -v joined.mp3 -o joined.wav");
    EXPECT_NE(verbose.errors.find("joined.mp3: frame 49 (1.280 s): AudioDecoder::SetInputFormat: "
                                  "channels 2, bitrate 128000, framerate 44100\n"),
              std::string::npos)
        << verbose.errors;
    const Outcome described = shell("mpadec --info joined.mp3");
    EXPECT_EQ(described.status, 0);
    const std::string text(described.output.begin(), described.output.end());
    EXPECT_NE(text.find("  layer change:   the layer changes from Layer 2 to Layer 3 at 1.280 s "
                        "(byte 30720); decoding goes on there with a new decoder\n"),
              std::string::npos)
        << text;
}

// A stream that ends inside a frame, from a file cut short, a pipe or a FIFO (whose writer,
// killed or done, leaves the same end): the whole frames are decoded, and mpadec says where
// the input ends and how much of the frame is missing. The stream is still decoded as far as
// it goes, so the exit status is 0.
TEST_F(MpadecCli, ACutInputSaysWhereItEndsAndKeepsItsWholeFrames)
{
    copy_in(LAYER3, "in.mp3");
    // Frame 47 of l3-si lies at bytes 9822 to 10030.
    ASSERT_EQ(shell("head -c 9822 in.mp3 >whole.mp3 && head -c 10000 in.mp3 >cut.mp3 && "
                    "mkfifo fifo")
                  .status,
              0);
    const Outcome whole = shell("mpadec whole.mp3 -o whole.raw");
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.errors.find("mpadec:"), std::string::npos) << whole.errors;
    const Bytes whole_pcm = read_file(folder / "whole.raw");
    ASSERT_EQ(whole_pcm.size(), 47u * 1152 * 2);

    const std::string where = ": the input ends inside a frame, 31 bytes short: the frame at "
                              "1.228 s (byte 9822) is left out\n";
    struct Cut {
        const char* command;
        const char* name;
        bool decodes;
    };
    for (const Cut& cut :
         {Cut{"mpadec cut.mp3 -o out.raw", "cut.mp3", true},
          Cut{"head -c 10000 in.mp3 | mpadec - -o out.raw", "standard input", true},
          // The writer blocks until mpadec opens the FIFO; should mpadec never do so, it goes.
          Cut{"head -c 10000 in.mp3 >fifo & writer=$!; mpadec fifo -o out.raw; status=$?; "
              "kill $writer 2>/dev/null; exit $status",
              "fifo", true},
          Cut{"mpadec --info cut.mp3", "cut.mp3", false}}) {
        SCOPED_TRACE(cut.command);
        fs::remove(folder / "out.raw");
        const Outcome run = shell(cut.command);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_NE(run.errors.find("mpadec: " + std::string(cut.name) + where), std::string::npos)
            << run.errors;
        if (cut.decodes) {
            EXPECT_TRUE(read_file(folder / "out.raw") == whole_pcm);
        }
    }
    const Outcome quiet = shell("mpadec -q cut.mp3 -o out.raw");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.errors, "");
}

// The options of a text: each long option, and each short one where it stands before a comma
// and its long form, as --help, the manual page (its hyphens unescaped) and the completion's word
// list show them.
std::set<std::string> options_in(const std::string& text)
{
    const auto in_word = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    };
    std::set<std::string> options;
    for (std::size_t at = 0; at < text.size(); at++) {
        if (text[at] != '-' || (at > 0 && in_word(text[at - 1])))
            continue;
        std::size_t end = at + (text.compare(at, 2, "--") == 0 ? 2 : 1);
        if (end >= text.size() || !std::islower(static_cast<unsigned char>(text[end])))
            continue;
        while (end < text.size() &&
               (std::islower(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            end++;
        if (end == text.size() || !in_word(text[end]))
            options.insert(text.substr(at, end - at));
        at = end;
    }
    return options;
}

std::string unescaped_roff(const Bytes& page)
{
    std::string text(page.begin(), page.end());
    for (auto at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at))
        text.erase(at, 1);
    return text;
}

// The longest line of text, in characters.
std::size_t widest_line(const std::string& text)
{
    std::size_t widest = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        widest = std::max(widest, line.size() - (line.ends_with('\r') ? 1 : 0));
    return widest;
}

// --help in 80 columns where standard output is no terminal, and in the terminal's width
// where it is one, its last column left free.
TEST_F(MpadecCli, HelpFitsTheTerminal)
{
    const Outcome piped = shell("mpadec --help");
    EXPECT_LE(widest_line({piped.output.begin(), piped.output.end()}), 79u);
    for (const unsigned short columns : {std::uint16_t{72}, std::uint16_t{100}}) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 50;
        int terminal = -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
        if (child == 0) {
            ::execl(MPA_MPADEC_PATH, MPA_MPADEC_PATH, "--help", nullptr);
            std::_Exit(127);
        }
        std::string shown;
        char bytes[4096];
        for (ssize_t got; (got = ::read(terminal, bytes, sizeof bytes)) > 0;)
            shown.append(bytes, static_cast<std::size_t>(got));
        ::close(terminal);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(status, 0);
        EXPECT_LE(widest_line(shown), columns - 1u) << shown;
        EXPECT_GE(widest_line(shown), columns - 12u) << shown;
    }
}

TEST_F(MpadecCli, ManualPageAndCompletionKnowTheOptionsHelpShows)
{
    const Outcome help = shell("mpadec --help");
    ASSERT_EQ(help.status, 0);
    const std::string help_text(help.output.begin(), help.output.end());
    const std::string options_part = help_text.substr(0, help_text.find("Examples:"));
    const auto options = options_in(options_part.substr(options_part.find("Options:")));
    EXPECT_TRUE(options.contains("--no-clobber") && options.contains("-n")) << options_part;

    std::string manual = unescaped_roff(read_file(MPA_MANUAL_PAGE));
    manual = manual.substr(manual.find(".SH OPTIONS"));
    manual = manual.substr(0, manual.find(".SH EXIT STATUS"));
    EXPECT_EQ(options_in(manual), options);
    const Bytes completion = read_file(MPA_BASH_COMPLETION);
    const std::string script(completion.begin(), completion.end());
    const auto words = script.find("compgen -W '-h");
    ASSERT_NE(words, std::string::npos);
    EXPECT_EQ(options_in(script.substr(words + 12, script.find('\'', words + 12) - words - 12)),
              options);
}

// The completion as bash runs it: options, the formats, and MPEG audio files and folders.
TEST_F(MpadecCli, BashCompletesOptionsFormatsAndStreams)
{
    if (shell("command -v bash").status != 0)
        GTEST_SKIP() << "no bash";
    for (const char* name : {"song.mp3", "old.MP2", "conformance.bit", "song.wav", "notes.txt"})
        std::ofstream(folder / name) << "";
    fs::create_directory(folder / "streams");
    std::ofstream(folder / "complete.sh") << "shopt -s extglob\n"
                                          << "source " << MPA_BASH_COMPLETION << "\n"
                                          << R"(complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _mpadec 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    echo
}
complete_line mpadec --no-
complete_line mpadec --format ''
complete_line mpadec --bits ''
complete_line mpadec -q ''
)";
    const Outcome run = shell("bash complete.sh");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(std::string(run.output.begin(), run.output.end()),
              "--no-clobber --no-gapless \nraw wav \n16 24 32 float \n"
              "conformance.bit old.MP2 song.mp3 streams \n");
}

// Every stream of the damaged, cut, tagged and illegal set ends with an exit status of its own
// choosing, never a signal or a hang; a failure names the stream and says why.
TEST_F(MpadecCli, DamagedStreamsEndWithAMessageAndAStatus)
{
    for (const auto& entry : fs::directory_iterator(vector_path("streams"))) {
        const std::string input = entry.path().string();
        SCOPED_TRACE(input);
        const Outcome run = shell("mpadec " + input + " -o out.wav");
        ASSERT_TRUE(run.exited);
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << "\n" << run.errors;
        if (run.status == 1) {
            EXPECT_NE(run.errors.find("mpadec: " + input + ": "), std::string::npos) << run.errors;
        }
    }
}

// Stopped while it waits for the first bytes of its input, mpadec ends by the signal with only
// its line that it was interrupted: the read cut short is no failure of the input.
TEST_F(MpadecCli, InterruptionBeforeAnyInputIsNoFailure)
{
    const Outcome run = shell("mkfifo fifo && (exec 3<>fifo; \"$MPADEC\" - -o out.wav <fifo & "
                              "sleep 0.5; kill -TERM $!; wait $!; echo $? >status)");
    EXPECT_EQ(run.status, 0) << run.errors;
    const Bytes status = read_file(folder / "status");
    EXPECT_EQ(std::string(status.begin(), status.end()), "143\n");
    EXPECT_EQ(run.errors.find("mpadec: standard input: "), std::string::npos) << run.errors;
}

// Ctrl-C while mpadec waits on a pipe: the first asks it to stop at the next PCM it has, with
// the WAV file finished so that its sizes count what it holds; mpadec then ends by the signal,
// as its parent expects. A second Ctrl-C ends it at once, even while it waits for input.
TEST_F(MpadecCli, InterruptionFinishesTheOutputsAndEndsByTheSignal)
{
    const fs::path input = copy_in("long/MEANDR_PHASE0.mp3", "in.mp3");
    ASSERT_EQ(shell("mpadec -q in.mp3 -o whole.wav").status, 0);
    const Bytes whole = read_file(folder / "whole.wav");
    const Bytes stream = read_file(input);
    ::signal(SIGPIPE, SIG_IGN);

    for (const int signals : {1, 2}) {
        SCOPED_TRACE(signals);
        const fs::path output = folder / "interrupted.wav";
        fs::remove(output);
        int writer = -1;
        const pid_t mpadec = mpadec_on_pipe({"-", "-o", output.string()}, writer);
        ASSERT_GT(mpadec, 0);

        // A third of the stream, then wait until PCM has reached the file.
        const std::size_t first = stream.size() / 3;
        ASSERT_EQ(::write(writer, stream.data(), first), static_cast<ssize_t>(first));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        grows_to(output, 100000);
        for (int i = 0; i < signals; i++) {
            ::kill(mpadec, SIGINT);
            ::usleep(100000);
        }
        // More of the stream, so that a mpadec still waiting on the pipe goes on to the next
        // PCM; the pipe stays open, so only the interruption can end the stream.
        ::fcntl(writer, F_SETFL, O_NONBLOCK);
        int status = 0;
        std::size_t sent = first;
        while (::waitpid(mpadec, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(30)) {
                ::kill(mpadec, SIGKILL);
                ::waitpid(mpadec, &status, 0);
                FAIL() << "mpadec did not stop";
            }
            const std::size_t block = std::min<std::size_t>(4096, stream.size() - sent);
            const ssize_t wrote = ::write(writer, stream.data() + sent, block);
            if (wrote > 0)
                sent += static_cast<std::size_t>(wrote);
            ::usleep(1000);
        }
        ::close(writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGINT);
        ASSERT_LT(sent, stream.size());

        const Bytes wav = read_file(output);
        ASSERT_GT(wav.size(), 100000u);
        ASSERT_LT(wav.size(), whole.size());
        if (signals == 1) {
            EXPECT_EQ(le32(wav, 40), wav.size() - 44);
            EXPECT_EQ(le32(wav, 4), wav.size() - 8);
            EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), whole.begin() + 44));
        }
    }
}

struct WriteFailureCase {
    const char* name;
    const char* output;
    const char* injected;  // strace's fault injection, beyond the failing write
    const char* message;   // after "cannot write OUTPUT: Input/output error"
    bool kept;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class WriteFailure : public MpadecCli, public testing::WithParamInterface<WriteFailureCase> {};

// The second write(2) into the output fails: nothing more is written, and the file keeps the
// PCM that reached it, under a header that counts it; where the header cannot be corrected
// the file goes. Either way the message says which.
TEST_P(WriteFailure, LeavesATruePrefixOrNoFile)
{
    if (shell("command -v strace").status != 0)
        GTEST_SKIP() << "no strace to inject write failures (scripts/setup.sh installs it)";
    if (shell("strace -o /dev/null true").status != 0)
        GTEST_SKIP() << "strace cannot trace here (no right to ptrace), so no write can fail";
    copy_in("conformance/l2-fl10.bit", "in.mp2");
    const fs::path output = folder / GetParam().output;
    const bool wav = output.extension() == ".wav";
    ASSERT_EQ(shell(std::string("mpadec -q in.mp2 -o whole") + (wav ? ".wav" : ".raw")).status, 0);
    const Bytes whole = read_file(folder / (wav ? "whole.wav" : "whole.raw"));
    // Only writes into the output count and fail: -P follows its absolute path.
    const Outcome run = shell("strace -f -o /dev/null -P " + output.string() +
                              " -e inject=write:error=EIO:when=2 " + GetParam().injected +
                              " \"$MPADEC\" -q in.mp2 -o " + GetParam().output);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("mpadec: in.mp2: cannot write " + output.filename().string() +
                              ": Input/output error; " + GetParam().message),
              std::string::npos)
        << run.errors;
    ASSERT_EQ(fs::exists(output), GetParam().kept);
    if (!GetParam().kept)
        return;
    const Bytes written = read_file(output);
    if (wav) {
        expect_counted_prefix(written, whole, true);
    } else {
        EXPECT_GT(written.size(), 0u);
        EXPECT_EQ(written.size() % 4, 0u);
        ASSERT_LT(written.size(), whole.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteFailure,
    testing::Values(WriteFailureCase{"Wav", "out.wav", "", "it holds the first 0.", true},
                    WriteFailureCase{"Raw", "out.raw", "", "it holds the first 0.", true},
                    WriteFailureCase{"WavWhoseHeaderCannotBeCorrected", "out.wav",
                                     "-e inject=pwrite64:error=EIO",
                                     "its header could not be corrected, so it was removed",
                                     false}),
    [](const testing::TestParamInfo<WriteFailureCase>& test) { return test.param.name; });

// A full disk: the header is patched in place, which needs no room, to count what fit. The
// disk fills part-way into a write, and with floats part-way into a sample frame of 8 bytes.
TEST_F(MpadecCli, AFullDiskLeavesAWavThatReadsUpToWhatFit)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root, so no small tmpfs can be mounted to fill";
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    copy_in("conformance/l2-fl10.bit", "in.mp2");
    for (const std::string bits : {"16", "float"}) {
        SCOPED_TRACE(bits);
        if (shell("mount -t tmpfs -o size=128k tmpfs disk").status != 0)
            GTEST_SKIP() << "mounting a tmpfs failed (no right to mount here)";
        const Outcome run = shell("mpadec -q --bits " + bits + " in.mp2 -o disk/out.wav");
        const Bytes written = read_file(disk / "out.wav");
        shell("umount disk");
        ASSERT_EQ(shell("mpadec -q --bits " + bits + " in.mp2 -o whole.wav").status, 0);
        EXPECT_EQ(run.status, 1);
        const std::string said = "cannot write disk/out.wav: No space left on device; it holds "
                                 "the first ";
        EXPECT_NE(run.errors.find(said), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(" s of audio, and its header says so"), std::string::npos)
            << run.errors;
        expect_counted_prefix(written, read_file(folder / "whole.wav"), true);
    }
}

// A run killed by a signal it cannot catch leaves a WAV whose header was brought up to date
// about a second before: it counts a prefix of what the file holds.
TEST_F(MpadecCli, AKilledRunLeavesAWavThatReadsUpToAboutItsLastSecond)
{
    const fs::path input = copy_in("long/MEANDR_PHASE0.mp3", "in.mp3");
    const Bytes stream = read_file(input);
    ::signal(SIGPIPE, SIG_IGN);
    const fs::path output = folder / "killed.wav";
    int writer = -1;
    const pid_t mpadec = mpadec_on_pipe({"-q", "-", "-o", output.string()}, writer);
    ASSERT_GT(mpadec, 0);

    // A third of the stream, and once PCM has reached the file more than the header's
    // interval later, a little more at a time until the header counts some of it.
    std::size_t sent = stream.size() / 3;
    ASSERT_EQ(::write(writer, stream.data(), sent), static_cast<ssize_t>(sent));
    ASSERT_TRUE(grows_to(output, 100000));
    ::usleep(1100000);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Bytes wav = read_file(output);
    while (le32(wav, 40) == 0 && sent < stream.size() &&
           std::chrono::steady_clock::now() < deadline) {
        const std::size_t block = std::min<std::size_t>(4096, stream.size() - sent);
        ASSERT_EQ(::write(writer, stream.data() + sent, block), static_cast<ssize_t>(block));
        sent += block;
        ::usleep(10000);
        wav = read_file(output);
    }
    ::kill(mpadec, SIGKILL);
    int status = 0;
    ::waitpid(mpadec, &status, 0);
    ::close(writer);
    ASSERT_TRUE(WIFSIGNALED(status));

    ASSERT_EQ(shell("mpadec -q in.mp3 -o whole.wav").status, 0);
    expect_counted_prefix(read_file(output), read_file(folder / "whole.wav"), false);
}

// A read that fails is an error, not the end of the input: a directory given as a file, named
// or as standard input.
TEST_F(MpadecCli, AFailedReadIsNoEndOfTheInput)
{
    fs::create_directory(folder / "dir");
    struct Case {
        const char* command;
        const char* error;
    };
    for (const Case& c : {Case{"mpadec --info dir", "mpadec: dir: cannot read: Is a directory\n"},
                          Case{"mpadec --info - <dir", "mpadec: standard input: cannot read "
                                                       "standard input: Is a directory\n"},
                          Case{"mpadec -q dir -o out.raw", "mpadec: dir: cannot read: Is a "
                                                           "directory\n"},
                          Case{"mpadec -q - -o out.raw <dir", "mpadec: standard input: cannot "
                                                              "read standard input: Is a "
                                                              "directory\n"}}) {
        SCOPED_TRACE(c.command);
        const Outcome run = shell(c.command);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, c.error);
    }
}

// WAV to standard output that holds bytes before it: the header's sizes are set where the WAV
// begins, not at the start of the file. Appended, where no write can go back, they stay marked
// unknown.
TEST_F(MpadecCli, WavToStandardOutputAfterOtherBytesKeepsThem)
{
    copy_in(LAYER3, "in.mp3");
    ASSERT_EQ(shell("mpadec -q in.mp3 -o alone.wav").status, 0);
    const Bytes junk{'J', 'U', 'N', 'K'};
    const Bytes alone = read_file(folder / "alone.wav");
    ASSERT_EQ(shell("{ printf JUNK; mpadec -q in.mp3 -o -; } >written.wav").status, 0);
    EXPECT_TRUE(read_file(folder / "written.wav") == junk + alone);
    ASSERT_EQ(shell("printf JUNK >appended.wav && mpadec -q in.mp3 -o - >>appended.wav").status, 0);
    Bytes unknown_sizes = alone;
    for (const std::size_t field : {4, 40})
        std::fill_n(unknown_sizes.begin() + static_cast<std::ptrdiff_t>(field), 4, 0xFF);
    EXPECT_TRUE(read_file(folder / "appended.wav") == junk + unknown_sizes);
}

// One input on two threads with a start exactly at its end fails as one thread does.
TEST_F(MpadecCli, AStartAtTheEndFailsOnThreadsToo)
{
    copy_in("long/MEANDR_PHASE0.mp3", "in.mp3");
    const std::uint64_t length =
        mpeg_audio::Stream::open_file(folder / "in.mp3", library_options()).facts().samples;
    for (const char* jobs : {"", "-j 2 "}) {
        SCOPED_TRACE(jobs);
        const Outcome run = shell("mpadec -q " + std::string(jobs) + "--start " +
                                  std::to_string(length) + "s in.mp3 -o out.raw");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("lies past the end of the stream"), std::string::npos)
            << run.errors;
    }
}

// Started with SIGHUP ignored, as nohup starts it, mpadec leaves it ignored: a hangup while it
// decodes is no stop.
TEST_F(MpadecCli, AHangupIgnoredFromTheStartStaysIgnored)
{
    copy_in(LAYER3, "in.mp3");
    ASSERT_EQ(shell("mpadec -q in.mp3 -o whole.raw").status, 0);
    const Bytes stream = read_file(vector_path(LAYER3));
    const fs::path output = folder / "out.raw";
    int writer = -1;
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGHUP, &ignore, &before);
    const pid_t mpadec = mpadec_on_pipe({"-q", "-", "-o", output.string()}, writer);
    ::sigaction(SIGHUP, &before, nullptr);
    ASSERT_GT(mpadec, 0);
    const std::size_t half = stream.size() / 2;
    ASSERT_EQ(::write(writer, stream.data(), half), static_cast<ssize_t>(half));
    // Decoding has begun, and with it the catching of stop signals, once PCM is in the file.
    EXPECT_TRUE(grows_to(output, 1));
    ::kill(mpadec, SIGHUP);
    ASSERT_EQ(::write(writer, stream.data() + half, stream.size() - half),
              static_cast<ssize_t>(stream.size() - half));
    ::close(writer);
    int status = 0;
    ::waitpid(mpadec, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(read_file(output) == read_file(folder / "whole.raw"));
}

// Frames at 32, 40 and 32 kbit/s: a variable bit rate, though the first and last agree.
TEST_F(MpadecCli, InfoSeesABitRateThatChangesAndComesBack)
{
    const Bytes source = read_file(vector_path("conformance/l3-he_48khz.bit"));
    MemorySource frames_source(source);
    FrameScanner frames(frames_source);
    std::optional<Bytes> at_32, at_40;
    while (const auto frame = frames.next()) {
        const int index = frame->bytes[2] >> 4;
        if (index == 1 && !at_32)
            at_32 = Bytes(frame->bytes.begin(), frame->bytes.end());
        if (index == 2 && !at_40)
            at_40 = Bytes(frame->bytes.begin(), frame->bytes.end());
    }
    ASSERT_TRUE(at_32 && at_40);
    const Bytes stream = *at_32 + *at_40 + *at_32;
    std::ofstream(folder / "vbr.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    const Outcome run = shell("mpadec --info --json vbr.mp3");
    const std::string said(run.output.begin(), run.output.end());
    EXPECT_NE(said.find(R"("bitrate_kbps":32,"variable_bitrate":true,)"), std::string::npos)
        << said;
}

// A frame damaged and decoded on (its CRC fails; the frame is muted, none is lost) in a middle
// segment of one input on four threads: its line is said, and --strict fails, as on one thread.
TEST_F(MpadecCli, DamageInAMiddleSegmentIsSaidOnThreads)
{
    Bytes stream = read_file(vector_path("long/MEANDR_PHASE0.mp3"));
    MemorySource source(stream);
    FrameScanner frames(source);
    std::uint64_t offset = 0;
    for (int i = 0; i <= 2000; i++) {
        const auto frame = frames.next();
        ASSERT_TRUE(frame);
        offset = frame->offset;
    }
    // A bit of the first granule's global gain, which the CRC word covers.
    stream[offset + 6 + 5] ^= 0x10;
    std::ofstream(folder / "damaged.mp3", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    for (const char* jobs : {"", "-j 4 "}) {
        SCOPED_TRACE(jobs);
        const Outcome run =
            shell("mpadec --strict " + std::string(jobs) + "damaged.mp3 -o out.raw");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "damaged.mp3: CRC check failed: the frame is muted\n"
                              "mpadec: damaged.mp3: 1 damaged frame, the first at 48.000 s "
                              "(byte 1920000)\n");
    }
}

std::vector<float> floats_of(const Bytes& bytes)
{
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The factor a gain of decibels scales by.
float db(double decibels)
{
    return static_cast<float>(std::pow(10.0, decibels / 20));
}

// Float output that must be plain's floats times factor, bit for bit.
void expect_scaled(const fs::path& output, const std::vector<float>& plain, float factor)
{
    const std::vector<float> scaled = floats_of(read_file(output));
    ASSERT_EQ(scaled.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); i++)
        ASSERT_EQ(scaled[i], plain[i] * factor) << i;
}

// --gain scales the decoded floats before they are converted: float output is the floats times
// the factor, 16-bit output that rounded and clipped, on one thread or several.
TEST_F(MpadecCli, GainScalesTheDecodedFloats)
{
    std::size_t loud_clipped = 0;
    for (const char* stream : {LAYER3, "long/MEANDR_PHASE90.mp3"}) {
        SCOPED_TRACE(stream);
        copy_in(stream, "in.mp3");
        for (const double decibels : {-6.0, 12.0}) {
            SCOPED_TRACE(decibels);
            const float factor = db(decibels);
            const std::string gain = " --gain " + std::to_string(decibels);
            ASSERT_EQ(shell("mpadec -q --bits float in.mp3 -o plain.raw").status, 0);
            ASSERT_EQ(shell("mpadec -q --bits float" + gain + " in.mp3 -o float.raw").status, 0);
            ASSERT_EQ(shell("mpadec -q" + gain + " in.mp3 -o int16.raw").status, 0);
            ASSERT_EQ(shell("mpadec -q -j 3" + gain + " in.mp3 -o threads.raw").status, 0);
            const std::vector<float> plain = floats_of(read_file(folder / "plain.raw"));
            const std::vector<float> scaled = floats_of(read_file(folder / "float.raw"));
            const Bytes int16 = read_file(folder / "int16.raw");
            ASSERT_EQ(scaled.size(), plain.size());
            ASSERT_EQ(int16.size(), plain.size() * 2);
            std::size_t clipped = 0;
            for (std::size_t i = 0; i < plain.size(); i++) {
                const float expected = plain[i] * factor;
                ASSERT_EQ(scaled[i], expected) << i;
                const double rounded =
                    std::clamp(std::round(double{expected} * 32768), -32768.0, 32767.0);
                clipped += std::abs(double{expected} * 32768) > 32767;
                const auto sample = static_cast<std::int16_t>(int16[2 * i] | int16[2 * i + 1] << 8);
                ASSERT_EQ(sample, static_cast<std::int16_t>(rounded)) << i;
            }
            EXPECT_TRUE(read_file(folder / "threads.raw") == int16);
            loud_clipped += decibels > 0 ? clipped : 0;
        }
        fs::remove(folder / "in.mp3");
    }
    EXPECT_GT(loud_clipped, 0u) << "the loud cases clip nothing";
}

Bytes replay_gain_frame(std::string_view name, std::string_view value)
{
    return frame23("TXXX", Bytes{0} + text_bytes(name) + Bytes{0} + text_bytes(value));
}

// --replay-gain takes the gain of the track or of the album from ID3v2's or APE's tags, kept from
// clipping by the peak unless --gain is given; --info shows what it found.
TEST_F(MpadecCli, ReplayGainScalesByTheTagsGain)
{
    const Bytes stream = read_file(vector_path(LAYER3));
    const Bytes id3v2_tag = id3v2(3, replay_gain_frame("REPLAYGAIN_TRACK_GAIN", "-6.00 dB") +
                                         replay_gain_frame("replaygain_track_peak", "0.500000") +
                                         replay_gain_frame("REPLAYGAIN_ALBUM_GAIN", "+10.00 dB") +
                                         replay_gain_frame("REPLAYGAIN_ALBUM_PEAK", "0.900000"));
    const Bytes ape_tag = ape({{"REPLAYGAIN_TRACK_GAIN", "-1.50 dB"}});
    write_in("id3v2.mp3", id3v2_tag + stream);
    write_in("ape.mp3", stream + ape_tag);
    write_in("plain.mp3", stream);
    struct Case {
        const char* why;
        const char* arguments;
        float factor;
    };
    const Case cases[] = {
        {"the track's gain", "--replay-gain track id3v2.mp3", db(-6)},
        {"the album's, held by its peak", "--replay-gain album id3v2.mp3",
         static_cast<float>(1 / 0.9)},
        {"with --gain the peak holds nothing", "--replay-gain album --gain 0 id3v2.mp3", db(10)},
        {"--gain adds to it", "--replay-gain track --gain 2 id3v2.mp3", db(-6 + 2)},
        {"APE's, the track's in place of the album's", "--replay-gain album ape.mp3", db(-1.5)},
        {"no tags: no change", "--replay-gain track plain.mp3", 1},
    };
    ASSERT_EQ(shell("mpadec -q --bits float plain.mp3 -o plain.raw").status, 0);
    const std::vector<float> plain = floats_of(read_file(folder / "plain.raw"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(
            shell(std::string("mpadec -q --bits float ") + c.arguments + " -o out.raw").status, 0);
        expect_scaled(folder / "out.raw", plain, c.factor);
    }
    const Outcome text = shell("mpadec --info id3v2.mp3");
    EXPECT_NE(std::string(text.output.begin(), text.output.end())
                  .find("  ReplayGain:     track -6.00 dB, peak 0.500000; album +10.00 dB, peak "
                        "0.900000\n"),
              std::string::npos);
    const Outcome json = shell("mpadec --info --json ape.mp3");
    EXPECT_NE(std::string(json.output.begin(), json.output.end())
                  .find(R"("replay_gain":{"track_gain_db":-1.5,"track_peak":null,)"
                        R"("album_gain_db":null,"album_peak":null})"),
              std::string::npos)
        << std::string(json.output.begin(), json.output.end());
}

// For a figure the ID3v2 and APE tags lack, --replay-gain takes the LAME tag's, which reaches
// standard input too: as LAME 3.100 wrote the vector (the track's gain alone), and written by
// hand (a track peak, which holds the album's gain from clipping); --info shows them.
TEST_F(MpadecCli, ReplayGainFallsBackOnTheLameTag)
{
    Bytes stream = read_file(vector_path(LAME_TAG_VECTOR));
    write_in("as-written.mp3", stream);
    // Track -13.7 dB, album +10.0 dB, peak 0.5.
    write_lame_replay_gain(stream, 0x00400000, 0x2E89, 0x4C64);
    write_in("lame.mp3", stream);
    write_in("tagged.mp3",
             id3v2(3, replay_gain_frame("REPLAYGAIN_TRACK_GAIN", "-6.00 dB")) + stream);
    const struct {
        const char* why;
        const char* arguments;
        float factor;
    } cases[] = {
        {"as written: the track's", "--replay-gain track as-written.mp3", db(-13.7)},
        {"as written: the track's for the album", "--replay-gain album as-written.mp3", db(-13.7)},
        {"the track's", "--replay-gain track lame.mp3", db(-13.7)},
        {"the album's, held by the peak", "--replay-gain album lame.mp3", 2},
        {"the album's, with --gain", "--replay-gain album --gain 0 lame.mp3", db(10)},
        {"standard input", "--replay-gain album - < lame.mp3", 2},
        {"the ID3v2 tag's before the LAME tag's", "--replay-gain track tagged.mp3", db(-6)},
        {"--gain alone", "--gain 0 lame.mp3", 1},
    };
    ASSERT_EQ(shell("mpadec -q --bits float lame.mp3 -o plain.raw").status, 0);
    const std::vector<float> plain = floats_of(read_file(folder / "plain.raw"));
    ASSERT_FALSE(plain.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome run = shell(std::string("mpadec -q --bits float -o out.raw ") + c.arguments);
        ASSERT_EQ(run.status, 0) << run.errors;
        expect_scaled(folder / "out.raw", plain, c.factor);
    }
    const Outcome text = shell("mpadec --info lame.mp3 as-written.mp3");
    const std::string described(text.output.begin(), text.output.end());
    for (const char* line : {"  ReplayGain:     track -13.70 dB, peak 0.500000; album +10.00 dB\n",
                             "  ReplayGain:     track -13.70 dB\n"})
        EXPECT_NE(described.find(line), std::string::npos) << line << " not in " << described;
    // From standard input: the ID3v2 tag's track gain, the LAME tag's peak and album gain.
    const Outcome json = shell("mpadec --info --json - < tagged.mp3");
    const std::string object(json.output.begin(), json.output.end());
    const std::string found = R"("replay_gain":{"track_gain_db":-6,"track_peak":0.5,)"
                              R"("album_gain_db":10,"album_peak":null})";
    EXPECT_NE(object.find(found), std::string::npos) << object;
}

// Where its output is a pipe, a live stream's PCM goes out while its input still arrives: the
// first frames fed, and the input left open, PCM comes out of the pipe.
TEST_F(MpadecCli, WritesPcmToAPipeBeforeTheInputEnds)
{
    const Bytes stream = read_file(vector_path("generated/shine-8000-mono.mp3"));
    const Bytes first = first_frames(stream, 12);  // 576 samples each
    ::signal(SIGPIPE, SIG_IGN);
    int writer = -1;
    int reader = -1;
    const pid_t mpadec = mpadec_on_pipe({"-q", "--format", "raw", "-", "-o", "-"}, writer, &reader);
    ASSERT_GT(mpadec, 0);
    ASSERT_EQ(::write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::size_t received = 0;
    std::uint8_t buffer[4096];
    pollfd ready{reader, POLLIN, 0};
    // Far more than the decode takes: only an output held back until the end waits it out.
    while (received < 576 * 2 && ::poll(&ready, 1, 30000) == 1) {
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got <= 0)
            break;
        received += static_cast<std::size_t>(got);
    }
    EXPECT_GE(received, 576u * 2) << "a frame's PCM before the input ends";
    ::close(writer);
    while (::read(reader, buffer, sizeof buffer) > 0) {
    }
    ::close(reader);
    int status = 0;
    ::waitpid(mpadec, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
