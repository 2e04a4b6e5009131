// A careless or hostile caller gets errors, never a race or a use after free: a stream used by
// two threads at once, a stream called from inside its own callbacks, read and seek functions
// that fail or lie. (Run under AddressSanitizer and ThreadSanitizer too.)
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library_test_host.h"
#include "mpeg_audio.h"

using namespace mpa_host;

namespace {

// The message of what f throws; "" when it throws nothing.
std::string thrown_by(const std::function<void()>& f)
{
    try {
        f();
    } catch (const mpeg_audio::Error& error) {
        return error.what();
    }
    return "";
}

// Bytes of main data spoilt, so that reading says diagnostic lines part-way.
Bytes damaged_stream()
{
    Bytes bytes = read_file(vector_path("long/noise_meandr.mp3"));
    for (std::size_t i = 300001; i < 300004; i++)
        bytes[i] ^= 0xff;
    return bytes;
}

// A one-shot gate: the thread inside a callback opens `entered` and waits for `released`.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    void enter_and_wait()
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    void wait_entered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release()
    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// Bytes handed out a few at a time by a read function, which holds the first call after
// `armed` in the gate: a call then stands inside the stream on its thread.
struct HeldInput {
    Bytes bytes;
    std::size_t offset = 0;
    std::atomic<bool> armed{false};
    Gate gate;

    std::size_t read(std::span<std::uint8_t> into)
    {
        if (armed.exchange(false))
            gate.enter_and_wait();
        const std::size_t count = std::min({into.size(), bytes.size() - offset, std::size_t{417}});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        offset += count;
        return count;
    }
};

TEST(LibraryMisuse, AStreamInUseOnAnotherThreadRefusesEveryCallAndReadsOnUnharmed)
{
    HeldInput input;
    input.bytes = read_file(vector_path("conformance/l3-compl.bit"));
    auto whole = mpeg_audio::Stream::open_memory(input.bytes, library_options());
    const Samples expected = read_samples(whole);
    auto stream = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) { return input.read(into); }, {}, library_options());
    input.armed = true;
    Samples first;
    std::thread reader([&] { first = read_samples(stream); });
    input.gate.wait_entered();
    Samples block(64);
    const std::function<void()> calls[] = {
        [&] { stream.read(block); },
        [&] { stream.seek(0); },
        [&] { stream.facts(); },
        [&] { stream.damage(); },
        [&] { stream.read_all([](std::span<const std::int16_t>) {}); },
    };
    for (const auto& call : calls)
        EXPECT_NE(thrown_by(call).find("in use by another thread"), std::string::npos);
    // The position alone answers, with 0, as the C API's does.
    EXPECT_EQ(stream.position(), 0u);
    input.gate.release();
    reader.join();
    EXPECT_EQ(first, expected);
    EXPECT_EQ(stream.position() * static_cast<std::uint64_t>(stream.channels()), expected.size());
}

// The C handle the same way, mpa_close included: it leaves the handle open.
TEST(LibraryMisuse, ACHandleInUseOnAnotherThreadRefusesEveryCall)
{
    HeldInput input;
    input.bytes = read_file(vector_path("conformance/l3-compl.bit"));
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    mpa_stream* stream = nullptr;
    const auto read = [](void* context, void* buffer, size_t size) {
        return static_cast<HeldInput*>(context)->read(
            std::span(static_cast<std::uint8_t*>(buffer), size));
    };
    ASSERT_EQ(mpa_open_callbacks(read, nullptr, &input, &options, &stream), MPA_OK);
    input.armed = true;
    std::size_t total = 0;
    std::thread reader([&] {
        std::int16_t pcm[4096];
        std::size_t got = 0;
        while (mpa_read(stream, pcm, 2048, &got) == MPA_OK && got > 0)
            total += got;
    });
    input.gate.wait_entered();
    std::int16_t pcm[64];
    std::size_t got = 0;
    mpa_facts facts{};
    facts.struct_size = sizeof facts;
    mpa_damage damage{};
    damage.struct_size = sizeof damage;
    EXPECT_EQ(mpa_read(stream, pcm, 32, &got), MPA_ERROR_IN_USE);
    EXPECT_EQ(mpa_seek(stream, 0), MPA_ERROR_IN_USE);
    EXPECT_EQ(mpa_get_facts(stream, &facts), MPA_ERROR_IN_USE);
    EXPECT_EQ(mpa_get_damage(stream, &damage), MPA_ERROR_IN_USE);
    EXPECT_EQ(mpa_position(stream), 0u);
    mpa_close(stream);
    input.gate.release();
    reader.join();
    EXPECT_GT(total, 0u);
    EXPECT_EQ(mpa_position(stream), total);
    mpa_close(stream);
}

// A diagnostics callback that calls back into its stream is refused there but for the calls
// that only look; the read it interrupts loses no sample.
TEST(LibraryMisuse, ACallFromInsideTheStreamsOwnDiagnosticsIsRefused)
{
    const Bytes bytes = damaged_stream();
    auto quiet = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(quiet);
    mpeg_audio::Stream* self = nullptr;
    std::vector<std::string> refusals;
    int lines = 0;
    mpeg_audio::Options options = library_options();
    options.diagnostics = [&](std::string_view) {
        if (!self)
            return;
        lines++;
        Samples block(64);
        refusals.push_back(thrown_by([&] { self->seek(0); }));
        refusals.push_back(thrown_by([&] { self->read(block); }));
        refusals.push_back(thrown_by([&] { self->facts(); }));
        refusals.push_back(
            thrown_by([&] { self->read_all([](std::span<const std::int16_t>) {}); }));
        EXPECT_EQ(thrown_by([&] { self->position(); }), "");
        EXPECT_EQ(thrown_by([&] { self->damage(); }), "");
    };
    auto stream = mpeg_audio::Stream::open_memory(bytes, options);
    self = &stream;
    EXPECT_EQ(read_samples(stream), expected);
    ASSERT_GT(lines, 0);
    for (const std::string& refusal : refusals)
        EXPECT_NE(refusal.find("from inside a callback"), std::string::npos) << refusal;
}

// read_all's consumer and a read function are callbacks too.
TEST(LibraryMisuse, ACallFromInsideAConsumerOrAReadFunctionIsRefused)
{
    const Bytes bytes = read_file(vector_path("conformance/l3-compl.bit"));
    auto whole = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(whole);
    for (const unsigned threads : {1u, 4u}) {
        auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
        Samples got;
        std::string refusal;
        stream.read_all(
            [&](std::span<const std::int16_t> pcm) {
                got.insert(got.end(), pcm.begin(), pcm.end());
                Samples block(64);
                refusal = thrown_by([&] { stream.read(block); });
            },
            threads, 1152);
        EXPECT_EQ(got, expected) << threads << " threads";
        EXPECT_NE(refusal.find("from inside a callback"), std::string::npos) << refusal;
    }
    mpeg_audio::Stream* self = nullptr;
    std::string refusal;
    std::size_t offset = 0;
    const auto read = [&](std::span<std::uint8_t> into) {
        if (self)
            refusal = thrown_by([&] { self->seek(0); });
        const std::size_t count = std::min({into.size(), bytes.size() - offset, std::size_t{300}});
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        offset += count;
        return count;
    };
    auto stream = mpeg_audio::Stream::open_callback(read, {}, library_options());
    self = &stream;
    EXPECT_EQ(read_samples(stream), expected);
    EXPECT_NE(refusal.find("from inside a callback"), std::string::npos) << refusal;
}

struct CallbackReentry {
    mpa_stream* stream = nullptr;
    std::vector<mpa_status> refused;
    int lines = 0;
};

// From C: mpa_seek, mpa_read and mpa_close inside the diagnostics callback are refused; the
// handle reads on and closes once (AddressSanitizer would see a close there as a use after
// free).
TEST(LibraryMisuse, ACHandleCalledFromItsOwnDiagnosticsRefusesAndReadsOn)
{
    const Bytes bytes = damaged_stream();
    auto quiet = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(quiet);
    CallbackReentry reentry;
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    options.diagnostics_context = &reentry;
    options.diagnostics = [](void* context, const mpa_diagnostic*) {
        auto& told = *static_cast<CallbackReentry*>(context);
        if (!told.stream)
            return;
        told.lines++;
        std::int16_t pcm[64];
        std::size_t got = 0;
        told.refused.push_back(mpa_seek(told.stream, 0));
        told.refused.push_back(mpa_read(told.stream, pcm, 32, &got));
        mpa_close(told.stream);
        mpa_damage damage{};
        damage.struct_size = sizeof damage;
        EXPECT_EQ(mpa_get_damage(told.stream, &damage), MPA_OK);
    };
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_OK);
    reentry.stream = stream;
    Samples samples;
    std::int16_t pcm[4096];
    std::size_t got = 0;
    while (mpa_read(stream, pcm, 2048, &got) == MPA_OK && got > 0)
        samples.insert(samples.end(), pcm, pcm + 2 * got);
    EXPECT_EQ(samples, expected);
    ASSERT_GT(reentry.lines, 0);
    for (const mpa_status status : reentry.refused)
        EXPECT_EQ(status, MPA_ERROR_IN_USE);
    mpa_close(stream);
}

// A seekable source that fails under a seek: the error says what failed (a read function's
// own exception passes through), and every read and seek after it says it again.
struct FailingSeekCase {
    const char* name;
    const char* says;
    bool read_fails;  // else the seek function says it moved, and does not
};

TEST(LibraryMisuse, AnInputThatFailsUnderASeekSaysSoAndTheErrorSticks)
{
    const FailingSeekCase cases[] = {
        {"a failing read", "the disk went away", true},
        {"a lying seek", "no longer holds the frame", false},
    };
    const Bytes bytes = read_file(vector_path("long/noise_meandr.mp3"));
    for (const FailingSeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t offset = 0;
        bool failing = false;
        const auto read = [&](std::span<std::uint8_t> into) -> std::size_t {
            if (failing && c.read_fails)
                throw mpeg_audio::Error(MPA_ERROR_IO, "the disk went away");
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
                into.size(), bytes.size() - std::min<std::uint64_t>(offset, bytes.size())));
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
            offset += count;
            return count;
        };
        const auto seek = [&](std::uint64_t to) {
            if (!failing || c.read_fails)
                offset = to;
            return true;
        };
        auto stream = mpeg_audio::Stream::open_callback(read, seek, library_options());
        const std::uint64_t end = stream.facts().samples;
        failing = true;
        const std::string first = thrown_by([&] { stream.seek(end / 2); });
        EXPECT_NE(first.find(c.says), std::string::npos) << first;
        EXPECT_EQ(first.find("nothing decodes"), std::string::npos) << first;
        failing = false;
        Samples block(64);
        const std::string again = thrown_by([&] { stream.read(block); });
        EXPECT_NE(again.find(c.read_fails ? "the read function failed" : c.says), std::string::npos)
            << again;
        EXPECT_EQ(thrown_by([&] { stream.seek(0); }), again);
        EXPECT_EQ(thrown_by([&] { stream.read(block); }), again);
    }
}

}  // namespace
