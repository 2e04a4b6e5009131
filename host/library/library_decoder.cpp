#include "library_decoder.h"

#include <algorithm>
#include <utility>

#include "host_error.h"

namespace mpa_internal {

using namespace mpa_host;

namespace {

// Thrown at the decode, from where it waits for bytes, to unwind it; never leaves the fiber.
class Abandoned : public HostError {
public:
    Abandoned() : HostError("the decode was abandoned") {}
};

}  // namespace

void Decoder::feed(std::span<const std::uint8_t> bytes)
{
    if (flushed)
        throw Error(MPA_ERROR_ARGUMENT,
                    "bytes fed after the end of the input was flushed: reset first");
    // Compacting only once half is spent moves each byte at most once more.
    if (input_front > input.size() / 2) {
        input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(input_front));
        input_front = 0;
    }
    input.insert(input.end(), bytes.begin(), bytes.end());
}

void Decoder::reset()
{
    abandon();
    input.clear();
    input_front = 0;
    flushed = false;
    failure = nullptr;
}

void Decoder::decode()
{
    stream.emplace(Stream::open_callback(
        [this](std::span<std::uint8_t> into) { return pushed(into); }, {}, options));
    for (;;) {
        stream->decode_ahead();
        if (abandoning || stream->ready() == 0)
            return;
        run = Run::has_pcm;
        fiber->suspend();
    }
}

std::size_t Decoder::pushed(std::span<std::uint8_t> into)
{
    for (;;) {
        if (abandoning)
            throw Abandoned();
        const std::size_t count = std::min(into.size(), input.size() - input_front);
        if (count > 0 || flushed) {
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(input_front), count,
                        into.begin());
            input_front += count;
            return count;
        }
        run = Run::wants_bytes;
        fiber->suspend();
    }
}

void Decoder::advance()
{
    for (;;) {
        if (run == Run::finished || (run == Run::has_pcm && stream->ready() > 0))
            return;
        if (run == Run::wants_bytes && input_front == input.size() && !flushed)
            return;
        if (!fiber)
            fiber = std::make_unique<Fiber>([this] { decode(); });
        try {
            fiber->resume();
        } catch (...) {
            failure = std::current_exception();
        }
        if (fiber->finished())
            run = Run::finished;
    }
}

void Decoder::abandon()
{
    if (fiber && run != Run::not_started && run != Run::finished) {
        abandoning = true;
        if (stream)
            stream->silence();
        // What unwinding throws is the abandoned decode's, which no one waits for.
        try {
            while (!fiber->finished())
                fiber->resume();
        } catch (...) {
        }
    }
    stream.reset();
    fiber.reset();
    abandoning = false;
    run = Run::not_started;
}

void Decoder::decode_to_pcm()
{
    if (failure)
        std::rethrow_exception(failure);
    advance();
    if (failure)
        std::rethrow_exception(failure);
}

template <typename Sample>
std::size_t Decoder::read_samples(std::span<Sample> pcm)
{
    decode_to_pcm();
    // Between two reads the decode waits either inside the stream for bytes, or beside it with
    // PCM ready: only then, or once it has ended, may the stream be read.
    if (run == Run::has_pcm) {
        const auto channels = static_cast<std::uint64_t>(stream->channels());
        pcm = pcm.first(static_cast<std::size_t>(
            std::min<std::uint64_t>(pcm.size(), stream->ready() * channels)));
    } else if (run != Run::finished || !stream) {
        return 0;
    }
    try {
        return stream->read(pcm);
    } catch (...) {
        failure = std::current_exception();
        throw;
    }
}

std::size_t Decoder::read(std::span<std::int16_t> pcm)
{
    return read_samples(pcm);
}

std::size_t Decoder::read(std::span<float> pcm)
{
    return read_samples(pcm);
}

bool Decoder::format_known()
{
    if (!stream)
        decode_to_pcm();
    return stream.has_value();
}

// The stream's facts only read what its decode has learnt, also while the decode waits inside
// it for bytes.
const Facts& Decoder::facts()
{
    if (!format_known())
        throw Error(MPA_ERROR_ARGUMENT, "the stream's format is not known yet: feed more of it");
    return stream->facts();
}

}  // namespace mpa_internal
