// Drives one add-on decoder through DecoderInterface as a careless or hostile host would:
// chunks of arbitrary sizes, failing statuses, null and empty chunks, calls before the
// format is known, arbitrary preset buffer sizes, channel masks and sample formats, then
// Decode until the host has nothing more to give. What Decode reports must match what it
// wrote.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "audio_decoder_addon.h"
#include "chunk_cutter.h"

namespace {

// Beyond this many calls the host only answers that it is done, so every run ends.
constexpr int EXTRA_CALLS = 256;
constexpr status_t HOST_DONE = -7000;
// The largest output buffer the host offers; the larger presets it tries are refused.
constexpr uint32 LARGEST_BUFFER = 1 << 18;

struct Host {
    explicit Host(std::span<const uint8_t> input)
        : cutter(input),
          aligned(cutter.choice(2) == 0),
          calls_left(EXTRA_CALLS)
    {
    }

    bool done() const { return cutter.empty() || calls_left <= 0; }

    static status_t get_next_chunk(const void** chunk, uint32* size, media_header* header,
                                   void* cookie)
    {
        return static_cast<Host*>(cookie)->next_chunk(chunk, size, header);
    }

    status_t next_chunk(const void** chunk, uint32* size, media_header* header)
    {
        if (done())
            return HOST_DONE;
        switch (cutter.choice(32)) {
        case 0:
            calls_left--;
            return failure();
        case 1:
            calls_left--;
            *chunk = nullptr;
            *size = cutter.choice(2) ? 0 : cutter.choice(1u << 31);
            return B_OK;
        default: {
            const auto bytes = aligned && cutter.choice(8) ? cutter.next_at_sync() : cutter.next();
            *chunk = bytes.data();
            *size = static_cast<uint32>(bytes.size());
            clock += cutter.choice(100000);
            header->start_time = start_time();
            return B_OK;
        }
        }
    }

    // Any status but success: the platform's error, another negative one or a positive one.
    status_t failure()
    {
        switch (cutter.choice(3)) {
        case 0:
            return B_ERROR;
        case 1:
            return static_cast<status_t>(0x80000000u + cutter.choice(1u << 31));
        default:
            return static_cast<status_t>(1 + cutter.choice((1u << 31) - 1));
        }
    }

    // Mostly a clock that runs on; now and then one before zero or at the ends of the range.
    bigtime_t start_time()
    {
        switch (cutter.choice(64)) {
        case 0:
            return -clock;
        case 1:
            return std::numeric_limits<bigtime_t>::max() - cutter.choice(1u << 20);
        case 2:
            return std::numeric_limits<bigtime_t>::min() + cutter.choice(1u << 20);
        default:
            return clock;
        }
    }

    // Floats, 16 bits, left open or anything else.
    uint32 sample_format()
    {
        switch (cutter.choice(4)) {
        case 0:
            return 0;
        case 1:
            return B_AUDIO_SHORT;
        case 2:
            return B_AUDIO_FLOAT;
        default:
            return cutter.choice(1u << 31) * 2 + cutter.choice(2);
        }
    }

    uint32 preset()
    {
        switch (cutter.choice(4)) {
        case 0:
            return 0;
        case 1:
            return cutter.choice(64);
        case 2:
            return cutter.choice(LARGEST_BUFFER + 1);
        default:
            return (1u << 31) + cutter.choice(1u << 31);
        }
    }

    ChunkCutter cutter;
    // A host that mostly cuts at frame syncs gets past the probe and deep into decoding.
    bool aligned;
    int calls_left;
    bigtime_t clock = 0;
};

struct DecoderDeleter {
    void operator()(DecoderInterface* decoder) const { delete decoder; }
};

// Filled in where Decode may write, so that a write past what it reports shows.
constexpr uint8_t UNWRITTEN = 0xA5;
// A report can only be short of what was written by less than a sample frame.
constexpr uint32 LARGEST_SAMPLE_FRAME = 8;

// The host's preset, or the default where the decoder refuses it. Only a size below one
// sample frame, or one beyond 32 signed bits, may be refused, and the default never is.
// The samples are floats when the first request answered asked for them, 16 bits otherwise,
// and stay so; sample_size is set to their size by the first answer.
uint32 negotiate(DecoderInterface& decoder, Host& host, uint32& sample_size)
{
    media_format output{};
    const uint32 preset = host.preset();
    const uint32 asked = host.sample_format();
    output.u.raw_audio.buffer_size = preset;
    output.u.raw_audio.format = asked;
    output.u.raw_audio.channel_mask = host.cutter.choice(4) == 0 ? host.cutter.choice(1u << 31) : 0;
    const status_t status = decoder.SetOutputFormat(&output);
    const bool beyond = preset > static_cast<uint32>(std::numeric_limits<int32>::max());
    if (status == B_BAD_VALUE) {
        if (output.u.raw_audio.buffer_size != preset || output.u.raw_audio.channel_count != 0)
            std::abort();
        output.u.raw_audio.buffer_size = 0;
        if (decoder.SetOutputFormat(&output) != B_OK)
            std::abort();
    } else if (status != B_OK || beyond) {
        std::abort();
    }
    const uint32 format = output.u.raw_audio.format;
    if (format != B_AUDIO_SHORT && format != B_AUDIO_FLOAT)
        std::abort();
    if (sample_size == 0)
        sample_size = asked == B_AUDIO_FLOAT ? 4 : 2;
    if ((format & B_AUDIO_SIZE_MASK) != sample_size)
        std::abort();
    if (status == B_BAD_VALUE && !beyond &&
        (preset == 0 || preset >= sample_size * output.u.raw_audio.channel_count))
        std::abort();
    const uint32 negotiated = output.u.raw_audio.buffer_size;
    const uint32 frame_bytes = sample_size * output.u.raw_audio.channel_count;
    if (negotiated == 0 || negotiated % frame_bytes != 0 || negotiated > LARGEST_BUFFER)
        std::abort();
    return negotiated;
}

// Decode's report must describe whole sample frames inside the buffer it was given, and
// nothing may be written past them.
status_t decode(DecoderInterface& decoder, std::vector<uint8_t>& buffer, uint32 sample_size)
{
    int64 frames = -1;
    media_header header{};
    media_decode_info info{};
    const status_t status = decoder.Decode(buffer.data(), &frames, &header, &info);
    const std::size_t reported = status == B_OK ? header.size_used : 0;
    if (status == B_OK &&
        (frames < 0 || header.type != B_MEDIA_RAW_AUDIO || header.size_used > buffer.size() ||
         header.size_used != frames * sample_size * header.u.raw_audio.channel_count))
        std::abort();
    const auto past = buffer.begin() + static_cast<std::ptrdiff_t>(reported);
    const auto checked = std::min<std::ptrdiff_t>(LARGEST_SAMPLE_FRAME, buffer.end() - past);
    if (std::any_of(past, past + checked, [](uint8_t byte) { return byte != UNWRITTEN; }))
        std::abort();
    std::fill(buffer.begin(), past, UNWRITTEN);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Host host({data, size});
    const std::unique_ptr<DecoderInterface, DecoderDeleter> decoder(
        instantiate_mpeg2_audio_decoder(Host::get_next_chunk, &host));
    // Out of order first, now and then: the decoder must refuse, not divide by zero.
    std::vector<uint8_t> buffer(LARGEST_BUFFER, UNWRITTEN);
    if (host.cutter.choice(8) == 0) {
        media_format early{};
        decoder->SetOutputFormat(&early);
        decode(*decoder, buffer, 2);
    }

    const media_format input{};
    while (decoder->SetInputFormat(input) != B_OK) {
        if (host.done())
            return 0;
    }

    uint32 sample_size = 0;
    buffer.assign(negotiate(*decoder, host, sample_size), UNWRITTEN);
    // Each call that delivers takes frames the decoder holds; the others pull chunks. A
    // buffer agreed for mono holds no stereo sample frame once the stream turns stereo: the
    // host asks again.
    for (;;) {
        const status_t status = decode(*decoder, buffer, sample_size);
        if (status == B_BAD_VALUE)
            buffer.assign(negotiate(*decoder, host, sample_size), UNWRITTEN);
        else if (status != B_OK && host.done())
            return 0;
    }
}
