// Who is inside a stream: one thread at a time, and never a call back into it from a call it
// makes out to its caller (a diagnostics callback, a read_all consumer, a read or seek
// function), where the stream stands half-way through its own work. A call that comes while
// another runs is refused at once, at the cost of an atomic exchange, instead of racing it.
#pragma once

#include <atomic>
#include <thread>
#include <utility>

#include "host_error.h"

namespace mpa_internal {

using namespace mpa_host;

// A call refused because the stream is in use.
class InUseError : public HostError {
public:
    using HostError::HostError;
};

class CallerMark {
public:
    // Held while a call runs. The stream's calls to itself, on the holder's thread and not
    // from inside a call out, hold nothing more.
    class Entry {
    public:
        explicit Entry(CallerMark* taken) : taken(taken) {}
        Entry(Entry&& other) noexcept : taken(std::exchange(other.taken, nullptr)) {}
        Entry& operator=(Entry&&) = delete;
        ~Entry()
        {
            if (taken)
                taken->holder.store({}, std::memory_order_release);
        }

    private:
        CallerMark* taken;
    };

    // Throws InUseError when another thread is inside, or this one from a call out.
    [[nodiscard]] Entry enter() { return take(false); }
    // Like enter, for a call that only looks at the stream: a callback may make it.
    [[nodiscard]] Entry look() { return take(true); }

    // Runs f as a call out to the stream's caller, where a call back in is refused.
    template <typename F>
    decltype(auto) calling_out(F&& f)
    {
        struct Restore {
            bool& out;
            bool was;
            ~Restore() { out = was; }
        } restore{out, std::exchange(out, true)};
        return f();
    }

private:
    Entry take(bool from_call_out)
    {
        const std::thread::id me = std::this_thread::get_id();
        std::thread::id expected{};
        if (holder.compare_exchange_strong(expected, me, std::memory_order_acquire))
            return Entry(this);
        if (expected != me)
            throw InUseError("the stream is in use by another thread: a stream takes one call "
                             "at a time");
        if (out && !from_call_out)
            throw InUseError("the stream is in use: it was called from inside a callback it "
                             "made (diagnostics, a consumer, a read or seek function)");
        return Entry(nullptr);
    }

    std::atomic<std::thread::id> holder{};
    // Written and read only by the holder.
    bool out = false;
};

}  // namespace mpa_internal
