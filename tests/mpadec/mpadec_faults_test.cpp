// mpadec under faults from outside: a stop signal while it is blocked in I/O (a FIFO nobody
// opens or reads, a pipe whose writer has gone quiet), threads the system will not make, memory
// that runs out. The faults come from a shim preloaded into mpadec (fault_shim/).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "addon_test_host.h"

using namespace mpa_host;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What mpadec catches, at their defaults in mpadec whatever the test runner does with them.
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Generous, for a loaded machine under a sanitizer; a run that works ends in milliseconds.
constexpr auto PATIENCE = 20s;

std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Whether the bytes of a WAV file after its header begin the PCM whole.
bool pcm_begins(const Bytes& wav, const Bytes& whole)
{
    return wav.size() >= 44 && wav.size() - 44 <= whole.size() &&
           std::equal(wav.begin() + 44, wav.end(), whole.begin());
}

// Polls what the test waits for; the deadline is the check, not the pauses.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + PATIENCE;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Whether a thread of the process sleeps in the system call numbered call.
bool blocked_in(pid_t process, long call)
{
    std::error_code error;
    const fs::path tasks = "/proc/" + std::to_string(process) + "/task";
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "syscall");
        std::string first;
        if (in >> first && first == std::to_string(call))
            return true;
    }
    return false;
}

// The system call each thread sleeps in shows in /proc only where the kernel tells it and the
// test may look (ptrace's rules).
bool blocked_calls_hidden()
{
    std::ifstream in("/proc/self/syscall");
    std::string first;
    return !(in >> first);
}

const char* const BLOCKED_CALLS_HIDDEN =
    "/proc/PID/task/TID/syscall cannot be read here, and without it the test cannot tell when "
    "mpadec is blocked";

// One pipe; the ends stay out of the child but where it is handed them.
struct Pipe {
    Pipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        read_end = ends[0];
        write_end = ends[1];
    }
    ~Pipe()
    {
        close_read();
        ::close(write_end);
    }
    void close_read()
    {
        if (read_end >= 0)
            ::close(std::exchange(read_end, -1));
    }
    int read_end;
    int write_end;
};

// Writes all of bytes to a descriptor made non-blocking, as fast as the reader takes them.
bool send(int descriptor, std::span<const std::uint8_t> bytes)
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    return eventually([&] {
        const ssize_t wrote = ::write(descriptor, bytes.data(), bytes.size());
        if (wrote > 0)
            bytes = bytes.subspan(static_cast<std::size_t>(wrote));
        return bytes.empty();
    });
}

// What a descriptor has to give now: up to the end, or all a non-blocking one holds.
Bytes drain(int descriptor)
{
    Bytes all;
    std::uint8_t block[65536];
    for (ssize_t got; (got = ::read(descriptor, block, sizeof block)) > 0;)
        all.insert(all.end(), block, block + got);
    return all;
}

class MpadecFaults : public testing::Test {
protected:
    void SetUp() override
    {
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        folder = fs::temp_directory_path() /
                 ("mpadec_faults_test_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        // SIGQUIT would leave a core file.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // A write to a mpadec that has gone fails instead of ending the test.
        ::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        fs::remove_all(folder);
    }

    fs::path copy_in(const std::string& vector, const std::string& name) const
    {
        fs::copy_file(vector_path(vector), folder / name);
        return folder / name;
    }

    fs::path fifo(const std::string& name) const
    {
        const fs::path path = folder / name;
        if (::mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo");
        return path;
    }

    // The environment of the test with the shim preloaded and switched by settings
    // ("NAME=value"); a sanitizer's runtime then comes second, which it is told to accept.
    static std::vector<std::string> shimmed(const std::vector<std::string>& settings)
    {
        std::vector<std::string> environment;
        std::string preload = std::string("LD_PRELOAD=") + MPA_FAULT_SHIM;
        std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
        for (char** variable = environ; *variable != nullptr; variable++) {
            const std::string entry = *variable;
            if (entry.starts_with("LD_PRELOAD="))
                preload.append(":").append(entry, entry.find('=') + 1);
            else if (entry.starts_with("ASAN_OPTIONS="))
                asan.append(":").append(entry, entry.find('=') + 1);
            else
                environment.push_back(entry);
        }
        environment.push_back(preload);
        environment.push_back(asan);
        environment.insert(environment.end(), settings.begin(), settings.end());
        return environment;
    }

    // Starts mpadec in the test's folder with the stop signals at their defaults and the shim
    // switched by settings; input becomes its standard input when given, its standard error
    // goes to a file.
    void start(std::vector<std::string> arguments, const std::vector<std::string>& settings = {},
               int input = -1)
    {
        arguments.insert(arguments.begin(), MPA_MPADEC_PATH);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = shimmed(settings);
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input >= 0)
            posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        const std::string errors = (folder / "stderr").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : STOP_SIGNALS)
            sigaddset(&defaults, signal);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const fs::path here = fs::current_path();
        fs::current_path(folder);
        const int failed =
            posix_spawn(&child, MPA_MPADEC_PATH, &actions, &attributes, argv.data(), envp.data());
        fs::current_path(here);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            throw std::runtime_error("posix_spawn");
    }

    // Its wait status once it has ended, nothing when it is still running after PATIENCE.
    std::optional<int> ended()
    {
        int status = 0;
        if (!eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }))
            return std::nullopt;
        child = 0;
        return status;
    }

    std::string errors() const
    {
        const Bytes text = read_file(folder / "stderr");
        return {text.begin(), text.end()};
    }

    fs::path folder;
    pid_t child = 0;
};

struct StopSignal {
    const char* name;
    int number;
};

void PrintTo(const StopSignal& c, std::ostream* out)
{
    *out << c.name;
}

class EachStopSignal : public MpadecFaults, public testing::WithParamInterface<StopSignal> {};

// While mpadec waits on standard input, a pipe whose writer has gone quiet: the run ends by the
// signal at once, the WAV file finished with sizes that count the PCM it holds, the PCM decoded
// so far.
TEST_P(EachStopSignal, EndsARunWaitingOnAQuietPipeWithItsOutputFinished)
{
    if (blocked_calls_hidden())
        GTEST_SKIP() << BLOCKED_CALLS_HIDDEN;
    const Bytes stream = read_file(vector_path("long/MEANDR_PHASE0.mp3"));
    Pipe input;
    start({"--truncate", "-", "-o", "out.wav"}, {}, input.read_end);
    input.close_read();
    ASSERT_TRUE(send(input.write_end, std::span(stream).first(stream.size() / 8)));
    ASSERT_TRUE(eventually([&] { return blocked_in(child, SYS_read); }));
    ::kill(child, GetParam().number);
    const auto status = ended();
    ASSERT_TRUE(status) << "mpadec did not stop";
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status << "\n" << errors();
    EXPECT_EQ(WTERMSIG(*status), GetParam().number);
    EXPECT_NE(errors().find("mpadec: interrupted;"), std::string::npos) << errors();

    const Bytes wav = read_file(folder / "out.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_TRUE(pcm_begins(wav, decode_stream_file(vector_path("long/MEANDR_PHASE0.mp3"))));
}

INSTANTIATE_TEST_SUITE_P(
    MpadecFaults, EachStopSignal,
    testing::Values(StopSignal{"SIGINT", SIGINT}, StopSignal{"SIGTERM", SIGTERM},
                    StopSignal{"SIGHUP", SIGHUP}, StopSignal{"SIGQUIT", SIGQUIT}),
    [](const testing::TestParamInfo<StopSignal>& test) { return test.param.name; });

struct BlockedOutputCase {
    const char* name;
    bool reader;          // a reader holds the FIFO open and reads nothing, else none opens it
    const char* threads;  // how many threads the shim lets mpadec make, "" for no limit
};

void PrintTo(const BlockedOutputCase& c, std::ostream* out)
{
    *out << c.name;
}

class BlockedOutput : public MpadecFaults, public testing::WithParamInterface<BlockedOutputCase> {};

// `mpadec in.mp2 -o fifo`, blocked opening the FIFO or writing into it: a stop signal ends it at
// once, with what it wrote up to there a WAV header and a prefix of the PCM; so too where no
// thread could be made and the calling thread decodes.
TEST_P(BlockedOutput, AStopSignalEndsItAtOnce)
{
    if (blocked_calls_hidden())
        GTEST_SKIP() << BLOCKED_CALLS_HIDDEN;
    copy_in("conformance/l2-fl10.bit", "in.mp2");
    const fs::path output = fifo("out.wav");
    int reader = -1;
    if (GetParam().reader)
        reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::vector<std::string> settings;
    if (*GetParam().threads != '\0')
        settings.push_back(std::string("MPA_SHIM_THREADS=") + GetParam().threads);
    start({"--truncate", "-q", "in.mp2", "-o", "out.wav"}, settings);
    const long blocking_call = GetParam().reader ? SYS_write : SYS_openat;
    ASSERT_TRUE(eventually([&] { return blocked_in(child, blocking_call); }));
    ::kill(child, SIGTERM);
    const auto status = ended();
    ASSERT_TRUE(status) << "mpadec did not stop";
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status << "\n" << errors();
    EXPECT_EQ(WTERMSIG(*status), SIGTERM);
    EXPECT_EQ(errors(), "mpadec: interrupted; the outputs written hold what was decoded so far\n");
    if (reader >= 0) {
        const Bytes written = drain(reader);
        ::close(reader);
        ASSERT_GT(written.size(), 44u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), "RIFF");
        EXPECT_EQ(le32(written, 40), 0xFFFFFFFFu);
        EXPECT_TRUE(
            pcm_begins(written, decode_stream_file(vector_path("conformance/l2-fl10.bit"))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MpadecFaults, BlockedOutput,
    testing::Values(BlockedOutputCase{"OpeningAFifoNobodyReads", false, ""},
                    BlockedOutputCase{"WritingToAReaderThatReadsNothing", true, ""},
                    BlockedOutputCase{"OpeningOnTheCallingThread", false, "0"},
                    BlockedOutputCase{"WritingOnTheCallingThread", true, "0"}),
    [](const testing::TestParamInfo<BlockedOutputCase>& test) { return test.param.name; });

// The signal arrives while mpadec decodes, between two writes, and the next write then blocks
// on a reader that reads no more: the stop must still reach that write. mpadec is frozen in its
// decoding (SIGSTOP, until no thread of it is in a write), its FIFO emptied and cut to one page
// so that the next write blocks, the signal sent and mpadec thawed.
TEST_F(MpadecFaults, AStopThatComesBetweenWritesReachesTheWriteThatBlocksNext)
{
    if (blocked_calls_hidden())
        GTEST_SKIP() << BLOCKED_CALLS_HIDDEN;
    const fs::path input = copy_in("long/MEANDR_PHASE0.mp3", "in.mp3");
    for (const auto& settings : {std::vector<std::string>{}, {"MPA_SHIM_THREADS=0"}}) {
        SCOPED_TRACE(settings.size());
        fs::remove(folder / "out.wav");
        const fs::path output = fifo("out.wav");
        const int reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const std::vector<std::string> arguments{"--truncate", "-q", "in.mp3", "-o", "out.wav"};
        start(arguments, settings);
        Bytes written;
        const auto read_all = [&] {
            const Bytes more = drain(reader);
            written.insert(written.end(), more.begin(), more.end());
        };
        // Read as fast as mpadec writes, so that it also waits for its PCM, between writes,
        // where the stop should find it; but then it may write the whole output before a look
        // finds it there, and end: it is run again.
        ASSERT_TRUE(eventually([&] {
            read_all();
            if (written.size() < 44 || ::kill(child, SIGSTOP) != 0)
                return false;
            int status = 0;
            ::waitpid(child, &status, WUNTRACED);
            if (!WIFSTOPPED(status)) {
                drain(reader);
                written.clear();
                start(arguments, settings);
                return false;
            }
            if (!blocked_in(child, SYS_write))
                return true;
            ::kill(child, SIGCONT);
            return false;
        }));
        read_all();
        ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        ::kill(child, SIGTERM);
        ::kill(child, SIGCONT);
        const auto status = ended();
        ASSERT_TRUE(status) << "mpadec did not stop";
        ASSERT_TRUE(WIFSIGNALED(*status)) << *status << "\n" << errors();
        EXPECT_EQ(WTERMSIG(*status), SIGTERM);
        read_all();
        ::close(reader);
        EXPECT_TRUE(pcm_begins(written, decode_stream_file(input)));
    }
}

// A batch decoded three at a time, its workers blocked each in its own way while the signal
// reaches another thread: one opening a FIFO nobody opens, one writing to a FIFO nobody reads,
// one reading a FIFO whose writer has gone quiet. All end at once, the WAV file of the last
// finished.
TEST_F(MpadecFaults, AStopSignalReachesEveryBlockedWorkerOfABatch)
{
    if (blocked_calls_hidden())
        GTEST_SKIP() << BLOCKED_CALLS_HIDDEN;
    copy_in("conformance/l2-fl10.bit", "a.mp2");
    copy_in("conformance/l2-fl10.bit", "b.mp2");
    const fs::path input = fifo("c.mp3");
    fs::create_directory(folder / "out");
    fifo("out/a.wav");
    const int reader = ::open(fifo("out/b.wav").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const Bytes stream = read_file(vector_path("long/MEANDR_PHASE0.mp3"));
    start({"--truncate", "-q", "-j", "3", "a.mp2", "b.mp2", "c.mp3", "-o", "out"});
    int writer = -1;
    ASSERT_TRUE(eventually([&] {
        writer = ::open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }));
    ASSERT_TRUE(send(writer, std::span(stream).first(stream.size() / 8)));
    ASSERT_TRUE(eventually([&] {
        return blocked_in(child, SYS_openat) && blocked_in(child, SYS_write) &&
               blocked_in(child, SYS_read);
    }));
    ::kill(child, SIGINT);
    const auto status = ended();
    ::close(writer);
    ASSERT_TRUE(status) << "mpadec did not stop";
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status << "\n" << errors();
    EXPECT_EQ(WTERMSIG(*status), SIGINT);
    const Bytes written = drain(reader);
    ::close(reader);
    EXPECT_GT(written.size(), 44u);
    const Bytes wav = read_file(folder / "out/c.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_TRUE(pcm_begins(wav, decode_stream_file(vector_path("long/MEANDR_PHASE0.mp3"))));
}

struct ResourceCase {
    const char* name;
    std::vector<std::string> arguments;  // run in a folder holding in.mp3
    std::string setting;                 // the shim's switch
    const char* message;                 // all of standard error
};

void PrintTo(const ResourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShortOfResources : public MpadecFaults, public testing::WithParamInterface<ResourceCase> {};

// Short of memory a failure says what happened: the errno of the call that failed, though
// allocations on the way to the message change errno; "out of memory" where an allocation fails.
TEST_P(ShortOfResources, SaysWhatFailed)
{
    copy_in("conformance/l3-si.bit", "in.mp3");
    start(GetParam().arguments, {GetParam().setting});
    const auto status = ended();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(errors(), GetParam().message);
}

const std::string ERRNO_CHANGED_BY_ALLOCATIONS = "MPA_SHIM_NEW_SETS_ERRNO=1";
// The add-on's decoder is the first allocation of this size.
const std::string LARGE_ALLOCATIONS_FAIL = "MPA_SHIM_NEW_FAILS_FROM=40000";

INSTANTIATE_TEST_SUITE_P(
    MpadecFaults, ShortOfResources,
    testing::Values(
        ResourceCase{"MissingInput",
                     {"-q", "missing.mp3"},
                     ERRNO_CHANGED_BY_ALLOCATIONS,
                     "mpadec: missing.mp3: cannot open for reading: No such file or directory\n"},
        ResourceCase{"MissingInputDescribed",
                     {"--info", "missing.mp3"},
                     ERRNO_CHANGED_BY_ALLOCATIONS,
                     "mpadec: missing.mp3: cannot open for reading: No such file or directory\n"},
        ResourceCase{"MissingOutputFolder",
                     {"-q", "in.mp3", "-o", "none/out.wav"},
                     ERRNO_CHANGED_BY_ALLOCATIONS,
                     "mpadec: in.mp3: cannot create none/out.wav: No such file or directory\n"},
        ResourceCase{"AllocationFails",
                     {"-q", "in.mp3", "-o", "out.wav"},
                     LARGE_ALLOCATIONS_FAIL,
                     "mpadec: in.mp3: out of memory\n"}),
    [](const testing::TestParamInfo<ResourceCase>& test) { return test.param.name; });

class FewThreads : public MpadecFaults, public testing::WithParamInterface<const char*> {};

// -j 8 where the system makes only some threads, or none: the ones made decode the batch, or
// the calling thread alone does, and every output is as it would be.
TEST_P(FewThreads, StillDecodeTheWholeBatch)
{
    const std::vector<std::string> streams = {
        "conformance/l1-fl8.bit",        "conformance/l2-fl10.bit",
        "conformance/l3-he_48khz.bit",   "conformance/M2L3_compl24.bit",
        "generated/shine-8000-mono.mp3", "generated/shine-44100-mono.mp3",
        "conformance/l3-si.bit",         "conformance/l2-test32.bit"};
    std::vector<std::string> arguments = {"--truncate", "-q",  "-j", "8",
                                          "--format",   "raw", "-o", "out"};
    for (const std::string& stream : streams)
        arguments.push_back(vector_path(stream).string());
    fs::create_directory(folder / "out");
    start(arguments, {std::string("MPA_SHIM_THREADS=") + GetParam()});
    const auto status = ended();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(errors(), "");
    for (const std::string& stream : streams) {
        const std::string name = fs::path(stream).replace_extension(".raw").filename().string();
        EXPECT_TRUE(read_file(folder / "out" / name) == decode_stream_file(vector_path(stream)))
            << name;
    }
}

// One long input split over -j 8 where the system makes only some threads, or none: the
// segments that have a thread are decoded in parallel and the rest in order, as one thread would.
TEST_P(FewThreads, StillDecodeOneLongStream)
{
    const fs::path stream = vector_path("long/MEANDR_PHASE0.mp3");
    start({"--truncate", "-q", "-j", "8", "--format", "raw", "-o", "out.raw", stream.string()},
          {std::string("MPA_SHIM_THREADS=") + GetParam()});
    const auto status = ended();
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_EQ(errors(), "");
    EXPECT_TRUE(read_file(folder / "out.raw") == decode_stream_file(stream));
}

INSTANTIATE_TEST_SUITE_P(MpadecFaults, FewThreads, testing::Values("0", "2"),
                         [](const testing::TestParamInfo<const char*>& test) {
                             return std::string(test.param);
                         });

}  // namespace
