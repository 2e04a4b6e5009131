/*
 * Gathers what the decoders print into whole lines by putting cookie streams in place of stdout
 * and stderr. Bytes travel from write_text to take_text, which collects them per thread up to a
 * newline, and pass_on then picks the receiver. The constructor repoints the descriptors before it
 * swaps the streams; the destructor undoes both, so the saved descriptors must exist first and
 * outlive it.
 */
#include "diagnostic_routing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "decoder_lines.h"
#include "host_error.h"

namespace {

[[noreturn]] void fail()
{
    throw HostError(std::string("cannot set up the standard streams: ") + std::strerror(errno));
}

// Asking for a number of at least 3 keeps the copy off descriptors 0 to 2, even if one of them is
// closed, so a later dup2 onto 1 or 2 cannot overwrite it.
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

// Per thread: who takes its lines, and the start of a line it has not finished yet.
thread_local const DiagnosticRouting::LineSink* listener = nullptr;
// Both line streams of a thread feed this one buffer, which keeps their text in the order it was
// written.
thread_local std::string pending;

}  // namespace

StandardStreams save_standard_streams()
{
    return {duplicate(STDOUT_FILENO), duplicate(STDERR_FILENO)};
}

DiagnosticRouting::DiagnosticRouting(const StandardStreams& streams, Mode mode, LineSink line_sink)
    : streams(streams), mode(mode), sink(std::move(line_sink))
{
    // Text still buffered has to leave now, or it would follow the descriptors to their new
    // target.
    std::fflush(stdout);
    std::fflush(stderr);
    if (mode == Mode::silenced) {
        const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!null)
            fail();
        point(STDOUT_FILENO, null.get());
        point(STDERR_FILENO, null.get());
    } else {
        point(STDOUT_FILENO, streams.error.get());
    }
    const cookie_io_functions_t functions{nullptr, write_text, nullptr, nullptr};
    line_output = ::fopencookie(this, "w", functions);
    line_error = ::fopencookie(this, "w", functions);
    if (!line_output || !line_error) {
        if (line_output)
            std::fclose(line_output);
        fail();
    }
    // Unbuffered, each write reaches write_text in the thread that made it.
    std::setvbuf(line_output, nullptr, _IONBF, 0);
    std::setvbuf(line_error, nullptr, _IONBF, 0);
    original_output = stdout;
    original_error = stderr;
    stdout = line_output;
    stderr = line_error;
}

DiagnosticRouting::~DiagnosticRouting()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // The C streams go back before the line streams are closed, so stdout and stderr never name a
    // closed stream.
    stdout = original_output;
    stderr = original_error;
    std::fclose(line_output);
    std::fclose(line_error);
    flush_pending();
    ::dup2(streams.output.get(), STDOUT_FILENO);
    ::dup2(streams.error.get(), STDERR_FILENO);
}

ssize_t DiagnosticRouting::write_text(void* routing, const char* text, std::size_t size)
{
    static_cast<DiagnosticRouting*>(routing)->take_text({text, size});
    return static_cast<ssize_t>(size);
}

void DiagnosticRouting::take_text(std::string_view text)
{
    pending.append(text);
    // With "ab" pending, the text "c\nde\nf" passes on "abc" and "de" and leaves "f". The view
    // points into pending, so a receiver must copy what it wants to keep.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        pass_on(std::string_view(pending).substr(0, end));
        pending.erase(0, end + 1);
    }
}

void DiagnosticRouting::pass_on(std::string_view line) const
{
    // The add-on says so whenever mpadec's source ends: at the end of every input, and after a
    // read error, which mpadec reports itself.
    if (line == SOURCE_ENDED)
        return;
    if (listener)
        (*listener)(line);
    else if (mode == Mode::forwarded)
        sink(line);
}

void DiagnosticRouting::flush_pending() const
{
    if (!pending.empty())
        pass_on(pending);
    pending.clear();
}

DiagnosticRouting::Listener::Listener(DiagnosticRouting& routing, LineSink handler)
    : routing(routing), handler(std::move(handler))
{
    // The address must be that of the member: the parameter of the same name is moved from and
    // ends with the constructor.
    listener = &this->handler;
}

DiagnosticRouting::Listener::~Listener()
{
    // Flushed while listener is still set, so that the unfinished line reaches this handler.
    // Afterwards the thread has no listener, even if another was set before this one.
    routing.flush_pending();
    listener = nullptr;
}
