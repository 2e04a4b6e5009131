#include "interruption.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "host_error.h"

namespace {

// Written by the signal handler, so it must not take a lock.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

void request_stop(int signal)
{
    requested = signal;
}

}  // namespace

void catch_interruptions()
{
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep reads and writes whole; the handler then gives way to the default,
    // so the second signal ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) != 0)
            throw HostError("cannot catch interruptions");
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (before.sa_handler != SIG_IGN && ::sigaction(signal, &action, nullptr) != 0)
            throw HostError("cannot catch interruptions");
    }
}

int interruption()
{
    return requested;
}

void end_by_interruption()
{
    const int signal = requested;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    // Only where the signal is blocked: the status a shell gives a process it ended.
    std::_Exit(128 + signal);
}
