/*
 * Runs a function on a separately mapped stack and uses swapcontext to move between it and the
 * stack of whoever resumes it. The constructor only prepares the context; the first resume enters
 * start, which finds the object again and calls run, and later ones go on inside suspend. Under
 * AddressSanitizer or ThreadSanitizer, the switches are announced as well.
 */
#include "fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define MPA_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MPA_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define MPA_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MPA_FIBER_TSAN 1
#endif
#endif

#ifdef MPA_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef MPA_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace mpa_internal {

namespace {

std::size_t page_size()
{
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

Fiber::Fiber(std::function<void()> body) : body(std::move(body))
{
    // A guard page below the stack turns an overflow into a fault rather than a write into
    // whatever lies there.
    stack = ::mmap(nullptr, STACK_BYTES, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        throw std::bad_alloc();
    ::mprotect(stack, page_size(), PROT_NONE);
    ::getcontext(&fiber_context);
    // The usable stack begins above the guard page: with 4096-byte pages, 4190208 of the 4194304
    // bytes remain.
    fiber_context.uc_stack.ss_sp = static_cast<char*>(stack) + page_size();
    fiber_context.uc_stack.ss_size = STACK_BYTES - page_size();
    // With no successor context, returning from start would end the thread, so run leaves through
    // switch_to_caller instead.
    fiber_context.uc_link = nullptr;
    // makecontext passes int arguments only: the object's address goes in two halves.
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    ::makecontext(&fiber_context, reinterpret_cast<void (*)()>(&Fiber::start), 2,
                  static_cast<unsigned>(address >> 32), static_cast<unsigned>(address));
#ifdef MPA_FIBER_TSAN
    own_fiber = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber()
{
#ifdef MPA_FIBER_TSAN
    __tsan_destroy_fiber(own_fiber);
#endif
    ::munmap(stack, STACK_BYTES);
}

void Fiber::start(unsigned high, unsigned low)
{
    // Joins the halves again: 0x7f12 and 0x34567890 give 0x7f1234567890.
    const auto address = (static_cast<std::uintptr_t>(high) << 32) | low;
    reinterpret_cast<Fiber*>(address)->run();
}

void Fiber::run()
{
#ifdef MPA_FIBER_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &caller_stack_bottom, &caller_stack_size);
#endif
    // An exception cannot unwind from this stack into the caller's, so it is kept here for resume
    // to rethrow.
    try {
        body();
    } catch (...) {
        failure = std::current_exception();
    }
    // Set before the last switch, since nothing after that switch runs on this stack.
    done = true;
    switch_to_caller(true);
}

void Fiber::resume()
{
    if (done)
        return;
#ifdef MPA_FIBER_ASAN
    void* caller_fake_stack = nullptr;
    __sanitizer_start_switch_fiber(&caller_fake_stack, fiber_context.uc_stack.ss_sp,
                                   fiber_context.uc_stack.ss_size);
#endif
#ifdef MPA_FIBER_TSAN
    // Noted at each resume, so that the switch back names the context that made this one.
    thread_fiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(own_fiber, 0);
#endif
    ::swapcontext(&caller_context, &fiber_context);
#ifdef MPA_FIBER_ASAN
    __sanitizer_finish_switch_fiber(caller_fake_stack, nullptr, nullptr);
#endif
    // The exchange empties failure, so a later resume does not throw it again.
    if (failure)
        std::rethrow_exception(std::exchange(failure, nullptr));
}

void Fiber::suspend()
{
    switch_to_caller(false);
#ifdef MPA_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fake_stack, &caller_stack_bottom, &caller_stack_size);
#endif
}

void Fiber::switch_to_caller(bool leaving)
{
#ifdef MPA_FIBER_ASAN
    // A null pointer tells AddressSanitizer that this stack is being left for good and its fake
    // stack can go.
    __sanitizer_start_switch_fiber(leaving ? nullptr : &fake_stack, caller_stack_bottom,
                                   caller_stack_size);
#else
    (void)leaving;
#endif
#ifdef MPA_FIBER_TSAN
    __tsan_switch_to_fiber(thread_fiber, 0);
#endif
    ::swapcontext(&fiber_context, &caller_context);
}

}  // namespace mpa_internal
