// The library's push decoder inside: what the C API's mpa_decoder hands out. Bytes are fed as
// they arrive, PCM is taken as it is ready. A Stream read once, front to back, over the fed
// bytes decodes them on a fiber of its own: where it asks for bytes not fed yet, the fiber
// suspends until more are fed or the input ends. So the samples, diagnostic lines, damage and
// facts are the Stream's own, wherever the caller cut the input.
//
// Every failure throws mpa_internal::Error, with its status. Reads count samples, channel
// summed, as the Stream's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "fiber.h"
#include "library_stream.h"

namespace mpa_internal {

class Decoder {
public:
    // Reads nothing yet: an add-on image that cannot be loaded fails the first read.
    explicit Decoder(const Options& options) : options(options) {}
    ~Decoder() { abandon(); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Keeps a copy of the input's next bytes; throws Error once the input has been flushed.
    void feed(std::span<const std::uint8_t> bytes);
    // The input has ended: the reads decode what is left, the last frames too, then give 0.
    void flush() { flushed = true; }
    // Drops the bytes, PCM and stream held and a failure: the bytes fed next start anew.
    void reset();

    // Fills the front of pcm with whole sample frames of what the bytes fed so far decode to,
    // as Stream::read does: 0 when more input is needed, or, once flushed, at the end. After a
    // failure every read throws it again until a reset.
    std::size_t read(std::span<std::int16_t> pcm);
    std::size_t read(std::span<float> pcm);

    // Decodes as far as the bytes fed allow, to learn the format: false until the stream's
    // first frames are whole.
    bool format_known();
    int sample_rate() const { return stream ? stream->sample_rate() : 0; }
    int channels() const { return stream ? stream->channels() : 0; }
    std::uint64_t position() const { return stream ? stream->position() : 0; }
    // The input offset of the frame whose samples the next read starts with (see
    // Stream::frame_offset); none until the format is known.
    std::optional<std::uint64_t> frame_offset() const
    {
        return stream ? stream->frame_offset() : std::nullopt;
    }
    // Throws Error until the format is known.
    const Facts& facts();
    Damage damage() const { return stream ? stream->damage() : Damage{}; }

private:
    enum class Run { not_started, wants_bytes, has_pcm, finished };

    template <typename Sample>
    std::size_t read_samples(std::span<Sample> pcm);
    // Runs on the fiber: the Stream opens once its first frames are whole, then decodes ahead
    // of each read.
    void decode();
    // The stream's read function.
    std::size_t pushed(std::span<std::uint8_t> into);
    // Resumes the decode until PCM is ready, it needs bytes not fed yet, or it has ended.
    void advance();
    // Ends a decode under way: its stack unwinds, and the lines it says meanwhile are dropped.
    void abandon();
    void decode_to_pcm();

    Options options;
    std::vector<std::uint8_t> input;
    std::size_t input_front = 0;
    bool flushed = false;
    bool abandoning = false;
    Run run = Run::not_started;
    std::exception_ptr failure;  // thrown again at every read until a reset
    std::optional<Stream> stream;
    std::unique_ptr<Fiber> fiber;
};

}  // namespace mpa_internal
