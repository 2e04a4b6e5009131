// Faults on demand for mpadec's tests, preloaded (LD_PRELOAD) into the process under test and
// switched by its environment:
//   MPA_SHIM_THREADS=N             pthread_create fails with EAGAIN once N threads were made;
//   MPA_SHIM_NEW_FAILS_FROM=BYTES  operator new of at least BYTES throws std::bad_alloc;
//   MPA_SHIM_NEW_SETS_ERRNO=1      operator new, and the allocation of each exception thrown,
//                                  leave errno at ENOMEM even when they succeed, as glibc's
//                                  malloc does when it cannot make a new arena and falls back
//                                  on another one.
// Everything else goes on to the next definition (libc's, or a sanitizer's).
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace {

template <typename Function>
Function* next_definition(const char* name)
{
    void* found = ::dlsym(RTLD_NEXT, name);
    if (found == nullptr)
        std::abort();
    return reinterpret_cast<Function*>(found);
}

// -1 when the switch is off.
long switch_value(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? -1 : std::atol(value);
}

using Allocate = void*(std::size_t);
using AllocateAligned = void*(std::size_t, std::align_val_t);

void* changing_errno(void* block)
{
    if (switch_value("MPA_SHIM_NEW_SETS_ERRNO") == 1)
        errno = ENOMEM;
    return block;
}

void* allocate_changing_errno(std::size_t size, Allocate* next)
{
    return changing_errno(next(size));
}

void fail_when_asked(std::size_t size)
{
    const long fails_from = switch_value("MPA_SHIM_NEW_FAILS_FROM");
    if (fails_from >= 0 && size >= static_cast<std::size_t>(fails_from))
        throw std::bad_alloc();
}

void* allocate(std::size_t size, Allocate* next)
{
    fail_when_asked(size);
    return allocate_changing_errno(size, next);
}

// Over-aligned objects (the add-on's decoder) come to the aligned forms.
void* allocate_aligned(std::size_t size, std::align_val_t alignment, AllocateAligned* next)
{
    fail_when_asked(size);
    return changing_errno(next(size, alignment));
}

std::atomic<long> threads_made{0};

}  // namespace

void* operator new(std::size_t size)
{
    static Allocate* const next = next_definition<Allocate>("_Znwm");
    return allocate(size, next);
}

void* operator new[](std::size_t size)
{
    static Allocate* const next = next_definition<Allocate>("_Znam");
    return allocate(size, next);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    static AllocateAligned* const next = next_definition<AllocateAligned>("_ZnwmSt11align_val_t");
    return allocate_aligned(size, alignment, next);
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    static AllocateAligned* const next = next_definition<AllocateAligned>("_ZnamSt11align_val_t");
    return allocate_aligned(size, alignment, next);
}

// Made before the thrown object, and so before the message it carries.
extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept
{
    static Allocate* const next = next_definition<Allocate>("__cxa_allocate_exception");
    return allocate_changing_errno(size, next);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument)
{
    using Create = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create* const create = next_definition<Create>("pthread_create");
    const long allowed = switch_value("MPA_SHIM_THREADS");
    if (allowed >= 0 && threads_made.fetch_add(1) >= allowed)
        return EAGAIN;
    return create(thread, attributes, start, argument);
}
