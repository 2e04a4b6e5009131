// Arbitrary bytes through the public library: reading from memory, through the frame index,
// must give exactly what reading the same bytes front to back from a source that cannot seek
// gives, through the frame scanner (the same PCM, the same error after it); and seeks to
// arbitrary positions must land where asked and read whole sample frames, or be refused with
// mpeg_audio::Error: past the end, or where a damaged stream decodes no more. (In a damaged
// stream the lengths count the frames the headers show will decode, which some may not.)
// Read as floats, the stream gives the 16-bit read's PCM again when each float is rounded to
// 16 bits. Seeks go anywhere in 64 bits, near its top too, where sums with a stream's
// margins wrap. The C API, every function of it, reads through memory, a read callback and a
// file what the C++ stream reads, and refuses the calls its diagnostics callback makes back
// into the handle.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "chunk_cutter.h"
#include "mpeg_audio.h"
#include "mpeg_audio.hpp"

namespace {

struct Expected {
    std::vector<std::uint8_t> pcm;
    std::optional<std::string> error;
};

// The stream read once, front to back, from a source without seeking, in pieces that are
// not frames: the frame scanner's path, where reading from memory takes the frame index's.
Expected read_front_to_back(std::span<const std::uint8_t> stream,
                            const mpeg_audio::Options& options)
{
    Expected expected;
    std::size_t offset = 0;
    const auto read = [&](std::span<std::uint8_t> into) {
        const std::size_t count =
            std::min({into.size(), stream.size() - offset, std::size_t{1} + offset % 4093});
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        offset += count;
        return count;
    };
    try {
        auto decoded = mpeg_audio::Stream::open_callback(read, {}, options);
        std::vector<std::int16_t> block(2048);
        try {
            while (const std::size_t got = decoded.read(block)) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(block.data());
                expected.pcm.insert(expected.pcm.end(), bytes,
                                    bytes + got * 2 * static_cast<std::size_t>(decoded.channels()));
            }
        } catch (const mpeg_audio::Error& failure) {
            expected.error = failure.what();
        }
    } catch (const mpeg_audio::Error& failure) {
        expected.error = failure.what();
    }
    return expected;
}

// A seek target: anywhere in 64 bits, near its top, or within the stream and just past it.
std::uint64_t seek_target(ChunkCutter& cutter, std::uint64_t end)
{
    switch (cutter.choice(4)) {
    case 0:
        return cutter.any();
    case 1:
        return UINT64_MAX - cutter.choice(20000);
    default:
        return end < UINT32_MAX - 2 ? cutter.choice(static_cast<std::uint32_t>(end + 2))
                                    : cutter.any() % (end + 2);
    }
}

// The 16-bit samples of a read: a float's is 32768 times it, rounded to nearest (halves away
// from zero) and saturated.
std::vector<std::int16_t> as_samples16(std::vector<std::int16_t>&& pcm)
{
    return std::move(pcm);
}

std::vector<std::int16_t> as_samples16(const std::vector<float>& pcm)
{
    std::vector<std::int16_t> samples(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); i++)
        samples[i] = static_cast<std::int16_t>(
            std::clamp(std::round(double(pcm[i]) * 32768), -32768.0, 32767.0));
    return samples;
}

template <typename Sample>
void check_reading(std::span<const std::uint8_t> stream, const mpeg_audio::Options& options,
                   const Expected& known)
{
    std::optional<mpeg_audio::Stream> decoded;
    try {
        decoded.emplace(mpeg_audio::Stream::open_memory(stream, options));
    } catch (const mpeg_audio::Error& error) {
        // Only where the front-to-back read decodes nothing either, for the same reason.
        if (!known.pcm.empty() || known.error != error.what())
            std::abort();
        return;
    }
    std::vector<Sample> read;
    std::vector<Sample> block(1001);
    std::optional<std::string> error;
    try {
        const auto channels = static_cast<std::size_t>(decoded->channels());
        while (const std::size_t got = decoded->read(std::span(block)))
            read.insert(read.end(), block.begin(),
                        block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    } catch (const mpeg_audio::Error& failure) {
        error = failure.what();
    }
    const std::vector<std::int16_t> pcm = as_samples16(std::move(read));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
    if (!std::equal(bytes, bytes + pcm.size() * 2, known.pcm.begin(), known.pcm.end()) ||
        error != known.error)
        std::abort();
}

template <typename Sample>
void check_seeking(std::span<const std::uint8_t> stream, const mpeg_audio::Options& options,
                   ChunkCutter& cutter)
{
    try {
        auto decoded = mpeg_audio::Stream::open_memory(stream, options);
        const std::uint64_t end = decoded.facts().samples;
        const auto channels = static_cast<std::size_t>(decoded.channels());
        std::vector<Sample> block(channels * (1 + cutter.choice(3000)));
        for (int seek = 0; seek < 4; seek++) {
            const std::uint64_t target = seek_target(cutter, end);
            const std::uint64_t before = decoded.position();
            try {
                decoded.seek(target);
            } catch (const mpeg_audio::Error& error) {
                // Past the end the stream stays where it stood.
                if (target > end && decoded.position() != before)
                    std::abort();
                // Within the stream only where a damaged stream decodes no more, and then it
                // stands at its end.
                if (target <= end &&
                    (std::string(error.what()).find("nothing decodes") == std::string::npos ||
                     decoded.read(std::span(block)) != 0))
                    std::abort();
                continue;
            }
            if (target > end || decoded.position() != target)
                std::abort();
            const std::size_t got = decoded.read(std::span(block));
            if (got > block.size() / channels || decoded.position() != target + got)
                std::abort();
        }
    } catch (const mpeg_audio::Error&) {
    }
}

// What the C API's diagnostics callback tried on its own handle.
struct Reentry {
    mpa_stream* stream = nullptr;
    bool accepted = false;
};

void try_reentry(void* context, const mpa_diagnostic*)
{
    auto& reentry = *static_cast<Reentry*>(context);
    if (!reentry.stream)
        return;
    std::int16_t pcm[64];
    std::size_t got = 0;
    mpa_damage damage{};
    damage.struct_size = sizeof damage;
    reentry.accepted = reentry.accepted || mpa_seek(reentry.stream, 0) != MPA_ERROR_IN_USE ||
                       mpa_read(reentry.stream, pcm, 32, &got) != MPA_ERROR_IN_USE ||
                       mpa_get_damage(reentry.stream, &damage) != MPA_OK;
    mpa_close(reentry.stream);
}

// Reads whole sample frames into pcm; *got counts the samples.
template <typename Sample>
mpa_status c_read(mpa_stream* stream, std::span<Sample> pcm, std::size_t* got)
{
    const auto channels = static_cast<std::size_t>(mpa_channels(stream));
    std::size_t frames = 0;
    mpa_status status;
    if constexpr (std::is_same_v<Sample, float>)
        status = mpa_read_float(stream, pcm.data(), pcm.size() / channels, &frames);
    else
        status = mpa_read(stream, pcm.data(), pcm.size() / channels, &frames);
    *got = frames * channels;
    return status;
}

// Reads the handle to its end in reads of size samples, as 16-bit samples; ended is the
// status of the read that ended it.
template <typename Sample>
std::vector<std::int16_t> c_read_all(mpa_stream* stream, std::size_t size, mpa_status& ended)
{
    std::vector<Sample> pcm;
    std::vector<Sample> block(size);
    std::size_t got = 0;
    while ((ended = c_read(stream, std::span(block), &got)) == MPA_OK && got > 0)
        pcm.insert(pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    return as_samples16(std::move(pcm));
}

struct Memory {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

std::size_t read_memory(void* context, void* buffer, size_t size)
{
    auto& memory = *static_cast<Memory*>(context);
    const std::size_t count = std::min(size, memory.bytes.size() - memory.offset);
    std::memcpy(buffer, memory.bytes.data() + memory.offset, count);
    memory.offset += count;
    return count;
}

int seek_memory(void* context, uint64_t offset)
{
    auto& memory = *static_cast<Memory*>(context);
    if (offset > memory.bytes.size())
        return 1;
    memory.offset = static_cast<std::size_t>(offset);
    return 0;
}

// Every C function, on handles opened from memory, from callbacks (with and without a seek
// function) and from a file: each reads what the C++ stream read from the front.
void check_c_api(std::span<const std::uint8_t> stream, const mpeg_audio::Options& chosen,
                 const Expected& known, ChunkCutter& cutter)
{
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.gapless = chosen.gapless;
    options.channels = static_cast<int>(chosen.channels);
    options.addon = MPA_ADDON_PATH;
    const bool floats = cutter.choice(2) == 0;
    options.samples = floats ? MPA_SAMPLES_FLOAT32 : MPA_SAMPLES_INT16;
    Reentry reentry;
    options.diagnostics = try_reentry;
    options.diagnostics_context = &reentry;
    Memory memory{stream};
    const int file = memfd_create("library_fuzzer", 0);
    if (file < 0 ||
        write(file, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size()))
        std::abort();
    const std::string file_path = "/proc/self/fd/" + std::to_string(file);
    for (int source = 0; source < 4; source++) {
        memory.offset = 0;
        mpa_stream* handle = nullptr;
        const mpa_status opened =
            source == 0   ? mpa_open_memory(stream.data(), stream.size(), &options, &handle)
            : source == 1 ? mpa_open_callbacks(read_memory, seek_memory, &memory, &options, &handle)
            : source == 2 ? mpa_open_callbacks(read_memory, nullptr, &memory, &options, &handle)
                          : mpa_open_file(file_path.c_str(), &options, &handle);
        if (!handle || (opened == MPA_OK) != (mpa_sample_rate(handle) > 0))
            std::abort();
        if (opened != MPA_OK) {
            if (!known.pcm.empty() || *mpa_error_message(handle) == 0)
                std::abort();
            mpa_close(handle);
            continue;
        }
        reentry.stream = handle;
        mpa_status ended = MPA_OK;
        const std::size_t size =
            static_cast<std::size_t>(mpa_channels(handle)) * (1 + cutter.choice(3000));
        const std::vector<std::int16_t> pcm = floats
                                                  ? c_read_all<float>(handle, size, ended)
                                                  : c_read_all<std::int16_t>(handle, size, ended);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
        if (!std::equal(bytes, bytes + pcm.size() * 2, known.pcm.begin(), known.pcm.end()) ||
            (ended != MPA_OK) != known.error.has_value() || reentry.accepted)
            std::abort();
        std::int16_t wrong16[64];
        float wrong_float[64];
        std::size_t got = 0;
        if ((floats ? mpa_read(handle, wrong16, 32, &got)
                    : mpa_read_float(handle, wrong_float, 32, &got)) == MPA_OK)
            std::abort();
        mpa_facts facts{};
        facts.struct_size = sizeof facts;
        if (mpa_get_facts(handle, &facts) == MPA_OK) {
            mpa_tag tag{};
            tag.struct_size = sizeof tag;
            for (std::size_t i = 0; i <= facts.tag_count; i++)
                if ((mpa_get_tag(handle, i, &tag) == MPA_OK) != (i < facts.tag_count))
                    std::abort();
        }
        mpa_change change{};
        change.struct_size = sizeof change;
        mpa_get_change(handle, MPA_FORMAT_CHANGE, &change);
        mpa_get_change(handle, MPA_LAYER_CHANGE, &change);
        mpa_get_change(handle, MPA_CHANNEL_CHANGE, &change);
        if (mpa_get_change(handle, 3, &change) == MPA_OK)
            std::abort();
        mpa_damage damage{};
        damage.struct_size = sizeof damage;
        mpa_get_damage(handle, &damage);
        const std::uint64_t target = seek_target(cutter, facts.samples);
        const std::uint64_t before = mpa_position(handle);
        const mpa_status sought = mpa_seek(handle, target);
        if (!mpa_can_seek(handle) && sought == MPA_OK)
            std::abort();
        if (sought == MPA_OK ? mpa_position(handle) != target
                             : target > facts.samples && mpa_position(handle) != before)
            std::abort();
        reentry.stream = nullptr;
        mpa_close(handle);
    }
    close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    const auto stream = input.first(size - std::min(size, ChunkCutter::PLAN_BYTES));
    ChunkCutter cutter(input);
    mpeg_audio::Options options;
    options.gapless = cutter.choice(2) == 0;
    options.addon = MPA_ADDON_PATH;
    // A source read once keeps its first frame's channel count, memory the largest its frames
    // show: told that count, the source read once gives memory's PCM.
    try {
        options.channels = mpeg_audio::Stream::open_memory(stream, options).channels() == 2
                               ? mpeg_audio::Channels::stereo
                               : mpeg_audio::Channels::mono;
    } catch (const mpeg_audio::Error&) {
    }
    const Expected known = read_front_to_back(stream, options);
    check_reading<std::int16_t>(stream, options, known);
    check_seeking<std::int16_t>(stream, options, cutter);
    check_c_api(stream, options, known, cutter);
    options.samples = mpeg_audio::SampleType::float32;
    check_reading<float>(stream, options, known);
    check_seeking<float>(stream, options, cutter);
    return 0;
}
