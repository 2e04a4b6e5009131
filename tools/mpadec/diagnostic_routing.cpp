#include "diagnostic_routing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_error.h"

namespace {

[[noreturn]] void fail()
{
    throw HostError(std::string("cannot set up the standard streams: ") + std::strerror(errno));
}

UniqueFd duplicate(int descriptor)
{
    // Close-on-exec: the copies are mpadec's own.
    UniqueFd copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3));
    if (!copy)
        fail();
    return copy;
}

void point(int descriptor, int at)
{
    if (::dup2(at, descriptor) < 0)
        fail();
}

}  // namespace

StandardStreams save_standard_streams()
{
    return {duplicate(STDOUT_FILENO), duplicate(STDERR_FILENO)};
}

DiagnosticRouting::DiagnosticRouting(const StandardStreams& streams, Mode mode, LineSink line_sink)
    : streams(streams), sink(std::move(line_sink))
{
    // The add-on's lines then leave one by one, wherever descriptor 1 leads.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    switch (mode) {
    case Mode::silenced: {
        const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!null)
            fail();
        point(STDOUT_FILENO, null.get());
        point(STDERR_FILENO, null.get());
        break;
    }
    case Mode::forwarded: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            fail();
        UniqueFd read_end(ends[0]);
        const UniqueFd write_end(ends[1]);
        point(STDOUT_FILENO, write_end.get());
        point(STDERR_FILENO, write_end.get());
        forwarder = std::thread([this, from = std::move(read_end)] { forward_lines(from.get()); });
        break;
    }
    }
}

void DiagnosticRouting::forward_lines(int from)
{
    std::string pending;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(from, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(block, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            pass_on(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    if (!pending.empty())
        pass_on(pending);
}

void DiagnosticRouting::pass_on(std::string_view line) const
{
    // The add-on says so whenever mpadec's source ends: at the end of every input, and after a
    // read error, which mpadec reports itself.
    if (line != "AudioDecoder: GetNextChunk failed")
        sink(line);
}

DiagnosticRouting::~DiagnosticRouting()
{
    std::fflush(stdout);
    // Pointing 1 and 2 back closes the pipe's last write ends, which ends the forwarder.
    ::dup2(streams.output.get(), STDOUT_FILENO);
    ::dup2(streams.error.get(), STDERR_FILENO);
    if (forwarder.joinable())
        forwarder.join();
}
