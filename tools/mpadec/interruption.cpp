#include "interruption.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "host_error.h"

using namespace mpa_host;

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr long WAKE_PERIOD_NS = 20'000'000;

// Written by the signal handler, so it must not take a lock.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set before the handlers are installed, read by them.
bool caught[std::size(STOP_SIGNALS)];
timer_t wake_timer;

int wake_signal()
{
    return SIGRTMIN;
}

void restore_default(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
}

void request_stop(int signal)
{
    const int saved_errno = errno;
    int none = 0;
    if (!requested.compare_exchange_strong(none, signal)) {
        // Another stop signal reached another thread at the same moment: this one is the second.
        restore_default(signal);
        ::raise(signal);
    } else {
        // From now on any of them ends the process.
        for (std::size_t i = 0; i < std::size(STOP_SIGNALS); i++)
            if (caught[i])
                restore_default(STOP_SIGNALS[i]);
        const itimerspec every_period{{0, WAKE_PERIOD_NS}, {0, 1}};
        ::timer_settime(wake_timer, 0, &every_period, nullptr);
    }
    errno = saved_errno;
}

// Its whole work is to make the call it arrived in fail with EINTR.
void woken(int) {}

[[noreturn]] void fail()
{
    throw HostError(std::string("cannot catch interruptions: ") + std::strerror(errno));
}

void install(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call the signal arrives in returns
    if (::sigaction(signal, &action, nullptr) != 0)
        fail();
}

}  // namespace

void catch_interruptions()
{
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = wake_signal();
    event._sigev_un._tid = ::gettid();
    if (::timer_create(CLOCK_MONOTONIC, &event, &wake_timer) != 0)
        fail();
    install(wake_signal(), woken);
    for (std::size_t i = 0; i < std::size(STOP_SIGNALS); i++) {
        struct sigaction before {};
        if (::sigaction(STOP_SIGNALS[i], nullptr, &before) != 0)
            fail();
        // A signal ignored from the start (nohup, a background job) stays ignored.
        caught[i] = before.sa_handler != SIG_IGN;
        if (caught[i])
            install(STOP_SIGNALS[i], request_stop);
    }
}

int interruption()
{
    return requested;
}

void wake(pthread_t thread)
{
    ::pthread_kill(thread, wake_signal());
}

void end_by_interruption()
{
    const int signal = requested;
    restore_default(signal);
    ::raise(signal);
    // Only where the signal is blocked: the status a shell gives a process it ended.
    std::_Exit(128 + signal);
}
