// A body run on a stack of its own, in the thread that resumes it: it runs until it suspends
// itself or returns, and goes on from where it suspended at the next resume. A pull pipeline
// (the frame scanner asks its source for bytes) can so be fed from outside: where the source
// has no bytes yet, it suspends the body, and the caller resumes it once it has fed more.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace mpa_internal {

class Fiber {
public:
    // Stack for the pipeline and for the callbacks it makes (diagnostic lines), which the caller
    // writes; mapped lazily, so pages never touched cost nothing.
    static constexpr std::size_t STACK_BYTES = 4 * 1024 * 1024;

    explicit Fiber(std::function<void()> body);
    // The body must have returned or never have started: nothing else unwinds its stack.
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // Runs the body until it suspends or returns; what it throws comes out here, once.
    void resume();
    // From the body: gives control back to the resume that ran it.
    void suspend();
    bool finished() const { return done; }

private:
    static void start(unsigned high, unsigned low);
    void run();
    void switch_to_caller(bool leaving);

    std::function<void()> body;
    void* stack = nullptr;
    ucontext_t fiber_context{};
    ucontext_t caller_context{};
    bool done = false;
    std::exception_ptr failure;
    // What the sanitizers are told of each switch between the stacks (unused without them).
    [[maybe_unused]] void* fake_stack = nullptr;
    [[maybe_unused]] const void* caller_stack_bottom = nullptr;
    [[maybe_unused]] std::size_t caller_stack_size = 0;
    [[maybe_unused]] void* thread_fiber = nullptr;
    [[maybe_unused]] void* own_fiber = nullptr;
};

}  // namespace mpa_internal
