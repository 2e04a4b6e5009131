// Out of memory anywhere in a call is the library's error with its code, never std::bad_alloc:
// one allocation at a time fails, the Nth of the call, in facts() (which builds the frame
// index), in a seek and in a read, through the C++ API and the C one. The allocations of the
// library and of the add-on image come to this program's replacement operators.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "library_test_host.h"

using namespace mpa_host;

namespace {

// Only the thread under test, and only while armed, is watched.
thread_local bool armed = false;
thread_local int allocations_before_failure = 0;
thread_local bool failed = false;

// The add-on's decoder holds over-aligned members, so the image allocates it through the
// aligned forms.
void* allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t))
{
    if (armed && allocations_before_failure-- == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    void* block =
        alignment <= alignof(std::max_align_t)
            ? std::malloc(size == 0 ? 1 : size)
            : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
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
    std::free(block);
}
void operator delete(void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

namespace {

struct Call {
    const char* name;
    std::function<void(mpeg_audio::Stream&)> run;
    const char* stream = "long/MEANDR_PHASE0.mp3";
    bool facts_first = false;  // the index is complete: what allocates is the facts' own
};

TEST(LibraryMemory, AnAllocationThatFailsIsTheLibrarysErrorNeverBadAlloc)
{
    Samples block(8192);
    const Call calls[] = {
        {"facts", [](mpeg_audio::Stream& stream) { stream.facts(); }},
        {"facts known", [](mpeg_audio::Stream& stream) { stream.facts(); },
         "streams/l3-nonstandard-apetag.bit", true},
        {"seek", [](mpeg_audio::Stream& stream) { stream.seek(2'000'000); }},
        {"read", [&](mpeg_audio::Stream& stream) { stream.read(block); }},
    };
    for (const Call& call : calls) {
        const Bytes bytes = read_file(vector_path(call.stream));
        int failures = 0;
        for (int nth = 0; nth < 200; nth++) {
            SCOPED_TRACE(std::string(call.name) + ", allocation " + std::to_string(nth));
            auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
            if (call.facts_first)
                stream.facts();
            allocations_before_failure = nth;
            failed = false;
            armed = true;
            try {
                call.run(stream);
            } catch (const mpeg_audio::Error& error) {
                armed = false;
                EXPECT_TRUE(failed) << error.what();
                EXPECT_EQ(error.code(), MPA_ERROR_MEMORY) << error.what();
            } catch (const std::bad_alloc&) {
                armed = false;
                ADD_FAILURE() << "std::bad_alloc out of " << call.name;
            }
            armed = false;
            failures += failed;
        }
        EXPECT_GT(failures, 0) << call.name;
    }
}

TEST(LibraryMemory, AnAllocationThatFailsIsMpaErrorMemoryInC)
{
    const Bytes bytes = read_file(vector_path("long/MEANDR_PHASE0.mp3"));
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    int failures = 0;
    for (int nth = 0; nth < 200; nth++) {
        mpa_stream* stream = nullptr;
        ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_OK);
        mpa_facts facts{};
        facts.struct_size = sizeof facts;
        allocations_before_failure = nth;
        failed = false;
        armed = true;
        const mpa_status status = mpa_get_facts(stream, &facts);
        armed = false;
        EXPECT_EQ(status, failed ? MPA_ERROR_MEMORY : MPA_OK) << "allocation " << nth;
        failures += failed;
        mpa_close(stream);
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
