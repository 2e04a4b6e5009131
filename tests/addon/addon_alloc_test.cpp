// Allocation failure while the factory builds a decoder: std::bad_alloc reaches the host and
// nothing the factory allocated is left behind. The image's allocations come to this
// program's replacement operators, which can fail on demand and remember what is live.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

// Only the thread under test, and only while armed, is watched.
thread_local bool armed = false;
thread_local int allocations_before_failure = 0;
thread_local std::array<void*, 16> live{};

// The decoder holds over-aligned members, so the image allocates it through the aligned forms.
void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t))
{
    if (armed && allocations_before_failure-- == 0)
        throw std::bad_alloc();
    void* block =
        alignment <= alignof(std::max_align_t)
            ? std::malloc(size == 0 ? 1 : size)
            : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block == nullptr)
        throw std::bad_alloc();
    if (armed)
        *std::find(live.begin(), live.end(), nullptr) = block;
    return block;
}

void release(void* block)
{
    if (armed && block != nullptr)
        std::replace(live.begin(), live.end(), block, static_cast<void*>(nullptr));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept
{
    release(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}
void operator delete[](void* block) noexcept
{
    release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}

namespace {

status_t no_chunks(const void**, uint32*, media_header*, void*)
{
    return B_ERROR;
}

class FactoryAllocation : public testing::TestWithParam<int> {};

TEST_P(FactoryAllocation, FailureThrowsBadAllocAndFreesWhatWasAllocated)
{
    const auto image = addon_image();
    // The first decoder builds the shared tables, which stay; the next one allocates only
    // the object and its PCM buffer.
    instantiate_decoder(image, no_chunks, nullptr).reset();

    allocations_before_failure = GetParam();
    live.fill(nullptr);
    armed = true;
    bool threw = false;
    try {
        instantiate_decoder(image, no_chunks, nullptr).reset();
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    armed = false;

    EXPECT_TRUE(threw);
    EXPECT_TRUE(std::all_of(live.begin(), live.end(), [](void* block) { return !block; }));
}

// 0: the decoder object itself; 1: its PCM buffer, after the object's storage was taken.
INSTANTIATE_TEST_SUITE_P(Allocations, FactoryAllocation, testing::Values(0, 1));

}  // namespace
