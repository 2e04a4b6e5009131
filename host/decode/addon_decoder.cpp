#include "addon_decoder.h"

#include <algorithm>

#include "host_error.h"

namespace mpa_host {

namespace {

// What the chunk source tells the add-on at the end of the stream.
constexpr status_t END_OF_STREAM = B_LAST_BUFFER_ERROR;
// For a chunk source that does not say how much PCM a frame gives. Every frame's PCM is a
// multiple of 8 bytes, and so is this buffer: each buffer then holds whole sample frames of
// one channel or two, 16-bit or float, and nothing is cut off when a stream switches between
// mono and stereo.
constexpr uint32 BUFFER_SIZE = 4 * 4096;
// The add-on's events are about a frame of the chunk it has taken last, or of the one before
// for a frame that the last one completes.
constexpr std::size_t REMEMBERED_CHUNKS = 2;

DecoderPtr new_decoder(std::shared_ptr<const AddonImage> image, GetNextChunk get_next_chunk,
                       void* cookie, FrameEventSink sink, bool check_crc, bool free_format)
{
    const uint32 flags =
        (check_crc ? DECODER_CHECK_CRC : 0) | (free_format ? DECODER_FREE_FORMAT : 0);
    if (sink)
        return instantiate_decoder_with_events(std::move(image), get_next_chunk, cookie, sink,
                                               cookie, flags);
    return instantiate_decoder(std::move(image), get_next_chunk, cookie, nullptr, nullptr, flags);
}

}  // namespace

AddonDecoder::AddonDecoder(std::shared_ptr<const AddonImage> image, ChunkSource& chunks,
                           DecoderEvents events, SampleFormat samples, bool check_crc,
                           bool free_format)
    : chunks(chunks),
      events(std::move(events)),
      decoder(new_decoder(std::move(image), get_next_chunk, this,
                          this->events ? take_event : nullptr, check_crc, free_format))
{
    const media_format input{};
    if (decoder->SetInputFormat(input) != B_OK) {
        rethrow_chunk_error();
        throw HostError("no decodable MPEG audio stream");
    }
    media_format output{};
    const bool floats = samples == SampleFormat::float32;
    const SampleFormat given = floats ? SampleFormat::float32 : SampleFormat::int16;
    if (floats)
        output.u.raw_audio.format = B_AUDIO_FLOAT;
    // One frame's PCM a call, where the chunk source says how much that is.
    output.u.raw_audio.buffer_size =
        frame_samples > 0 ? static_cast<uint32>(frame_samples * sample_bytes(given)) : BUFFER_SIZE;
    if (decoder->SetOutputFormat(&output) != B_OK)
        throw HostError("the add-on refused to negotiate its output format");
    if (floats && output.u.raw_audio.format != B_AUDIO_FLOAT)
        throw HostError("the add-on image gives no float samples");
    output_format = {static_cast<std::int32_t>(output.u.raw_audio.frame_rate),
                     static_cast<std::int32_t>(output.u.raw_audio.channel_count), given};
    buffer.resize(output.u.raw_audio.buffer_size);
}

status_t AddonDecoder::get_next_chunk(const void** chunk, uint32* size, media_header* header,
                                      void* cookie)
{
    auto& self = *static_cast<AddonDecoder*>(cookie);
    if (self.chunk_error)
        return B_ERROR;
    // Nothing may unwind through the add-on: a failing source is reported after the call.
    try {
        const auto next = self.chunks.next();
        if (!next)
            return END_OF_STREAM;
        if (self.frame_samples == 0)
            self.frame_samples = next->frame_samples;
        if (self.events) {
            if (self.taken.size() == REMEMBERED_CHUNKS)
                self.taken.pop_front();
            self.taken.push_back(
                {self.taken_bytes, std::vector(next->frames.begin(), next->frames.end())});
        }
        self.taken_bytes += static_cast<std::int64_t>(next->bytes.size());
        *chunk = next->bytes.data();
        *size = static_cast<uint32>(next->bytes.size());
        header->start_time = next->start_time;
        return B_OK;
    } catch (...) {
        self.chunk_error = std::current_exception();
        return B_ERROR;
    }
}

void AddonDecoder::take_event(const FrameEvent* event, void* cookie)
{
    // It tells nothing: the stream's end is known here, and a failure of the source is
    // thrown from here.
    if (event->fault == FAULT_SOURCE_ENDED)
        return;
    auto& self = *static_cast<AddonDecoder*>(cookie);
    try {
        self.events({event->kind, event->fault, self.frame_at(event->offset),
                     event->line ? std::string_view(event->line) : std::string_view()});
    } catch (...) {
    }
}

std::optional<FramePlace> AddonDecoder::frame_at(std::int64_t offset) const
{
    for (auto chunk = taken.rbegin(); chunk != taken.rend(); ++chunk) {
        if (chunk->offset > offset)
            continue;
        const auto in_chunk = static_cast<std::size_t>(offset - chunk->offset);
        // Past the chunk's own frames lie only the silent ones that pad a short stream.
        const auto after =
            std::find_if(chunk->frames.begin(), chunk->frames.end(),
                         [in_chunk](const FramePlace& frame) { return frame.in_chunk > in_chunk; });
        if (after == chunk->frames.begin())
            return std::nullopt;
        return *std::prev(after);
    }
    return std::nullopt;
}

void AddonDecoder::rethrow_chunk_error() const
{
    if (chunk_error)
        std::rethrow_exception(chunk_error);
}

std::optional<PcmBuffer> AddonDecoder::next()
{
    // B_ERROR means the add-on dropped data it could not decode and carries on with the next
    // chunk; each such call used up at least one chunk, so this ends with the stream.
    for (;;) {
        int64 frames = 0;
        media_header header{};
        media_decode_info info{};
        const status_t status = decoder->Decode(buffer.data(), &frames, &header, &info);
        if (status == B_OK)
            return PcmBuffer{std::span(buffer).first(header.size_used),
                             static_cast<int>(header.u.raw_audio.channel_count)};
        rethrow_chunk_error();
        if (status == END_OF_STREAM)
            return std::nullopt;
    }
}

}  // namespace mpa_host
