// Arbitrary bytes through the public library: reading from the start must give exactly what
// mpadec's data path gives (the same PCM, the same error after it), across a change of layer
// too; and seeks to arbitrary positions must land where asked and read whole sample frames, or
// be refused with mpeg_audio::Error: past the end, or where a damaged stream decodes no more. (In a damaged
// stream the lengths count the frames the headers show will decode, which some may not.) Read
// as floats, the stream gives mpadec's PCM again when each float is truncated to 16 bits.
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
#include "decode_pipeline.h"
#include "host_error.h"
#include "mpeg_audio.hpp"

namespace {

struct Expected {
    std::vector<std::uint8_t> pcm;
    std::optional<std::string> error;
};

class CollectingSink final : public PcmSink {
public:
    explicit CollectingSink(Expected& expected) : expected(expected) {}
    void write(std::span<const std::uint8_t> pcm) override
    {
        expected.pcm.insert(expected.pcm.end(), pcm.begin(), pcm.end());
    }
    void finish() override {}

private:
    Expected& expected;
};

// Loaded once: the image stays for the whole run, as in mpadec.
std::shared_ptr<const AddonImage> addon()
{
    static const auto image = std::make_shared<const AddonImage>(MPA_ADDON_PATH);
    return image;
}

Expected decode_as_mpadec(std::span<const std::uint8_t> stream, bool gapless)
{
    Expected expected;
    MemorySource source(stream);
    try {
        decode_stream(source, addon(), [&](const PcmFormat&) {
            return std::make_unique<CollectingSink>(expected);
        }, gapless);
    } catch (const HostError& error) {
        expected.error = error.what();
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
                   const std::optional<Expected>& known)
{
    // Where nothing is known to compare with, reading must still end or fail cleanly.
    std::optional<mpeg_audio::Stream> decoded;
    try {
        decoded.emplace(mpeg_audio::Stream::open_memory(stream, options));
    } catch (const mpeg_audio::Error& error) {
        // Only where mpadec decodes nothing either, for the same reason.
        if (known && (!known->pcm.empty() || known->error != error.what()))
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
    const bool same_pcm =
        known && std::equal(bytes, bytes + pcm.size() * 2, known->pcm.begin(), known->pcm.end());
    if (known && (!same_pcm || error != known->error))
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
    const std::optional<Expected> known = decode_as_mpadec(stream, options.gapless);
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
