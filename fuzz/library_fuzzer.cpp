// Arbitrary bytes through the public library: reading from memory, through the frame index,
// must give exactly what reading the same bytes front to back from a source that cannot seek
// gives, through the frame scanner (the same PCM, the same error after it); and seeks to
// arbitrary positions must land where asked and read whole sample frames, or be refused with
// mpeg_audio::Error: past the end, or where a damaged stream decodes no more. (In a damaged
// stream the lengths count the frames the headers show will decode, which some may not.)
// Read as floats, the stream gives the 16-bit read's PCM again when each float is truncated
// to 16 bits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chunk_cutter.h"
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
        const std::size_t count = std::min({into.size(), stream.size() - offset,
                                            std::size_t{1} + offset % 4093});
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
                expected.pcm.insert(expected.pcm.end(), bytes, bytes + got * 2);
            }
        } catch (const mpeg_audio::Error& failure) {
            expected.error = failure.what();
        }
    } catch (const mpeg_audio::Error& failure) {
        expected.error = failure.what();
    }
    return expected;
}

// The 16-bit samples of a read: a float's is 32768 times it, truncated toward zero and
// saturated.
std::vector<std::int16_t> as_samples16(std::vector<std::int16_t>&& pcm)
{
    return std::move(pcm);
}

std::vector<std::int16_t> as_samples16(const std::vector<float>& pcm)
{
    std::vector<std::int16_t> samples(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); i++)
        samples[i] = static_cast<std::int16_t>(
            std::clamp(std::trunc(double(pcm[i]) * 32768), -32768.0, 32767.0));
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
        while (const std::size_t got = decoded->read(std::span(block)))
            read.insert(read.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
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
            const std::uint64_t target = cutter.choice(static_cast<std::uint32_t>(end + 2));
            try {
                decoded.seek(target);
            } catch (const mpeg_audio::Error& error) {
                // Within the stream only where a damaged stream decodes no more, and then it
                // stands at its end.
                if (target <= end && (std::string(error.what()).find("nothing decodes") ==
                                          std::string::npos ||
                                      decoded.read(std::span(block)) != 0))
                    std::abort();
                continue;
            }
            if (target > end || decoded.position() != target)
                std::abort();
            const std::size_t got = decoded.read(std::span(block));
            if (got % channels != 0 || decoded.position() != target + got / channels)
                std::abort();
        }
    } catch (const mpeg_audio::Error&) {
    }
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
    const Expected known = read_front_to_back(stream, options);
    if (cutter.choice(2) == 0) {
        check_reading<std::int16_t>(stream, options, known);
        check_seeking<std::int16_t>(stream, options, cutter);
    } else {
        options.samples = mpeg_audio::SampleType::float32;
        check_reading<float>(stream, options, known);
        check_seeking<float>(stream, options, cutter);
    }
    return 0;
}
