// mpadec --play end to end: into ALSA's file plugin, through an ALSA configuration of the test's
// own, so that what the device is given can be held to what --format raw writes; the keys typed
// on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "test_folder.h"

using namespace mpa_host;

namespace fs = std::filesystem;

namespace {

struct Played {
    bool exited = false;   // false when a signal ended it
    int status = -1;       // the exit status, or the signal
    Bytes device;          // what the device was given
    std::string terminal;  // its standard error, or all a pseudo-terminal showed
};

class MpadecPlay : public testing::Test {
protected:
    MpadecPlay()
    {
        std::ofstream(configuration)
            << "pcm.!default {\n  type file\n  slave.pcm \"null_device\"\n"
               "  file \""
            << played.string() << "\"\n  format \"raw\"\n}\npcm.null_device { type null }\n";
    }

    // What `mpadec --format raw` writes for the input with the options.
    Bytes raw(const fs::path& input, const std::string& options = "") const
    {
        const fs::path out = folder / "expected.raw";
        const std::string line = std::string(MPA_MPADEC_PATH) + " -q " + options + " " +
                                 input.string() + " -o " + out.string() + " --format raw";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        Bytes bytes = read_file(out);
        fs::remove(out);
        return bytes;
    }

    std::vector<std::string> command(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> line{MPA_MPADEC_PATH, "--play"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    Played outcome(pid_t child, std::string terminal) const
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        Played result{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
                      fs::exists(played) ? read_file(played) : Bytes{}, std::move(terminal)};
        return result;
    }

    // mpadec --play with arguments, its standard input and output /dev/null.
    Played play(const std::vector<std::string>& arguments) const
    {
        const fs::path errors = folder / "errors";
        const pid_t child = ::fork();
        if (child == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            exec(arguments);
        }
        Played result = outcome(child, "");
        const Bytes said = read_file(errors);
        result.terminal.assign(said.begin(), said.end());
        return result;
    }

    // mpadec --play with arguments on a pseudo-terminal, on which keys were typed before it
    // started. Returns at once with the child and the terminal's side of it.
    pid_t start_on_terminal(const std::vector<std::string>& arguments, const std::string& keys,
                            int& terminal, termios* before = nullptr) const
    {
        int go[2];
        if (::pipe(go) != 0)
            return -1;
        const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
        if (child == 0) {
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 1)
                std::_Exit(127);
            exec(arguments);
        }
        ::close(go[0]);
        // The terminal's mode as mpadec finds it, taken before it starts.
        if (before && ::tcgetattr(terminal, before) != 0)
            ADD_FAILURE() << "cannot read the terminal's mode";
        if (!keys.empty() && ::write(terminal, keys.data(), keys.size()) < 0)
            ADD_FAILURE() << "cannot type on the terminal";
        if (::write(go[1], "x", 1) != 1)
            ADD_FAILURE() << "cannot start mpadec";
        ::close(go[1]);
        return child;
    }

    // What the terminal shows until mpadec leaves it.
    static std::string screen(int terminal)
    {
        std::string shown;
        char bytes[4096];
        ssize_t got;
        while ((got = ::read(terminal, bytes, sizeof bytes)) > 0)
            shown.append(bytes, static_cast<std::size_t>(got));
        return shown;
    }

    Played play_with_keys(const std::vector<std::string>& arguments, const std::string& keys) const
    {
        int terminal = -1;
        const pid_t child = start_on_terminal(arguments, keys, terminal);
        std::string shown = screen(terminal);
        Played result = outcome(child, std::move(shown));
        ::close(terminal);
        return result;
    }

    [[noreturn]] void exec(const std::vector<std::string>& arguments) const
    {
        ::setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);
        const std::vector<std::string> line = command(arguments);
        std::vector<char*> argv;
        for (const std::string& argument : line)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }

    const TestFolder temporary{"mpadec_play_test"};
    const fs::path& folder = temporary.path();
    const fs::path configuration = folder / "asound.conf";
    const fs::path played = folder / "played.raw";
};

Bytes joined(const std::vector<Bytes>& parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Three streams of one format, of Layers I, II and III.
const std::vector<std::string> ALBUM = {"conformance/l1-fl2.bit", "conformance/l2-fl11.bit",
                                        "conformance/l3-hecommon.bit"};

TEST_F(MpadecPlay, PlaysFilesOneAfterAnotherAsRawOutputHoldsThem)
{
    for (const std::string options : {"", "--bits 24", "--bits float"}) {
        SCOPED_TRACE(options);
        std::vector<std::string> arguments;
        if (!options.empty()) {
            arguments.push_back("--bits");
            arguments.push_back(options.substr(options.find(' ') + 1));
        }
        std::vector<Bytes> expected;
        for (const std::string& vector : ALBUM) {
            arguments.push_back(vector_path(vector).string());
            expected.push_back(raw(vector_path(vector), options));
        }
        const Played result = play(arguments);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.device, joined(expected));
    }
}

TEST_F(MpadecPlay, KeysTypedOnTheTerminalSteerPlayback)
{
    const fs::path long_stream = vector_path("long/MEANDR_PHASE0.mp3");
    const fs::path first = vector_path(ALBUM[0]);
    const fs::path second = vector_path(ALBUM[1]);
    const std::string right = "\x1b[C";
    const std::string left = "\x1b[D";
    struct Case {
        const char* why;
        std::string keys;
        std::vector<std::string> inputs;
        Bytes expected;
    };
    const Bytes from_ten = raw(long_stream, "--start 10");
    const Case cases[] = {
        {"q quits before anything plays", "q", {first, second}, {}},
        {"n goes on to the next track", "n", {first, second}, raw(second)},
        {"right arrow: 10 s on", right, {long_stream}, from_ten},
        {"20 s on, then 10 s back", right + right + left, {long_stream}, from_ten},
        {"left arrow at the start stays at the start", left, {first}, raw(first)},
        {"space pauses, and again goes on",
         "  ",
         {first, second},
         joined({raw(first), raw(second)})},
        {"right arrow past the end of a track: the next", right, {first, second}, raw(second)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> arguments;
        for (const std::string& input : c.inputs)
            arguments.push_back(input);
        const Played result = play_with_keys(arguments, c.keys);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0) << result.terminal;
        EXPECT_EQ(result.device.size(), c.expected.size());
        EXPECT_TRUE(result.device == c.expected);
        fs::remove(played);
    }
}

// Ctrl-C while mpadec waits for more of its input: it stops at once, and the terminal is as it
// was before, echoing and reading lines.
TEST_F(MpadecPlay, CtrlCStopsAtOnceAndGivesTheTerminalBack)
{
    const fs::path fifo = folder / "stream.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int terminal = -1;
    termios before{};
    const pid_t child = start_on_terminal({fifo.string()}, "", terminal, &before);
    const Bytes stream = read_file(vector_path("long/MEANDR_PHASE0.mp3"));
    // The stream's start, less than a pipe holds, and then the input stays open and silent.
    const int writer = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    constexpr std::size_t START = 60'000;
    ASSERT_EQ(::write(writer, stream.data(), START), static_cast<ssize_t>(START));
    // Playing has begun once the device holds samples; then the keys are the player's.
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(fs::exists(played) && fs::file_size(played) > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd output{terminal, POLLIN, 0};
        if (::poll(&output, 1, 10) == 1) {
            char bytes[4096];
            const ssize_t got = ::read(terminal, bytes, sizeof bytes);
            if (got > 0)
                shown.append(bytes, static_cast<std::size_t>(got));
        }
    }
    EXPECT_GT(fs::file_size(played), 0u);
    EXPECT_EQ(::write(terminal, "\x03", 1), 1);
    shown += screen(terminal);
    const Played result = outcome(child, shown);
    ::close(writer);
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.status, SIGINT);
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    ::close(terminal);
    const Bytes whole = raw(vector_path("long/MEANDR_PHASE0.mp3"));
    ASSERT_LT(result.device.size(), whole.size());
    EXPECT_TRUE(std::equal(result.device.begin(), result.device.end(), whole.begin()));
}

TEST_F(MpadecPlay, WithoutTheDeviceItSaysSoAndFails)
{
    const Played result = play({"--device", "no_such_device", vector_path(ALBUM[0]).string()});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.terminal, "mpadec: cannot open the sound device no_such_device: No such file "
                               "or directory\n");
    EXPECT_TRUE(result.device.empty());
}

}  // namespace
