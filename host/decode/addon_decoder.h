// One decoder of the add-on image fed by a chunk source: negotiates 16-bit or float PCM and
// hands out the decoded buffers, one frame's PCM each where the chunk source says how much
// that is.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "addon_image.h"
#include "chunk_source.h"
#include "pcm_format.h"

namespace mpa_host {

// The PCM of one call to the add-on: whole sample frames, interleaved.
struct PcmBuffer {
    std::span<const std::uint8_t> bytes;
    int channels = 0;  // of its sample frames: a stream may change its channel count
};

// What the decoder says happened, and to which of the stream's frames.
struct DecoderEvent {
    FrameEventKind kind;
    FrameFault fault;
    std::optional<FramePlace> frame;  // none where the decoder stands before the stream's frames
    std::string_view line;            // as the add-on words it; empty for FRAME_DECODED
};
using DecoderEvents = std::function<void(const DecoderEvent& event)>;

class AddonDecoder {
public:
    // Decodes the first frame and negotiates the output; throws HostError when the chunks
    // hold no decodable stream, or what the chunk source threw. The decoder's events go to
    // events (but the one that says the chunk source ended), or, without, its lines go where
    // the add-on writes them; what events throws is dropped, as nothing may unwind through the
    // add-on. samples: float32 asks for floats, any other format for 16-bit samples; an add-on
    // that answers a request for floats with other samples is refused. With check_crc, a
    // protected frame whose CRC word fails decodes to silence; with free_format, the add-on
    // takes free-format frames, which the chunk source has found.
    AddonDecoder(std::shared_ptr<const AddonImage> image, ChunkSource& chunks,
                 DecoderEvents events = {}, SampleFormat samples = SampleFormat::int16,
                 bool check_crc = false, bool free_format = false);
    // The add-on holds this object's address as its cookie.
    AddonDecoder(const AddonDecoder&) = delete;
    AddonDecoder& operator=(const AddonDecoder&) = delete;

    const PcmFormat& format() const { return output_format; }

    // The next buffer of PCM, valid until the next call, or nothing at the end of the stream.
    std::optional<PcmBuffer> next();

private:
    // The frames of a chunk taken, and where it begins among the bytes of all of them.
    struct TakenChunk {
        std::int64_t offset;
        std::vector<FramePlace> frames;
    };

    static status_t get_next_chunk(const void** chunk, uint32* size, media_header* header,
                                   void* cookie);
    static void take_event(const FrameEvent* event, void* cookie);
    // The frame whose bytes hold offset among the chunks still remembered.
    std::optional<FramePlace> frame_at(std::int64_t offset) const;
    void rethrow_chunk_error() const;

    ChunkSource& chunks;
    DecoderEvents events;
    std::size_t frame_samples = 0;   // of the first chunk
    std::exception_ptr chunk_error;  // what the chunk source threw, kept across the add-on
    std::deque<TakenChunk> taken;    // the last few, newest last
    std::int64_t taken_bytes = 0;
    DecoderPtr decoder;
    PcmFormat output_format{};
    std::vector<std::uint8_t> buffer;
};

}  // namespace mpa_host
