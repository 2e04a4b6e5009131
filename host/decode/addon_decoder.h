// One decoder of the add-on image fed by a chunk source: negotiates 16-bit or float PCM and
// hands out the decoded buffers, one frame's PCM each where the chunk source says how much
// that is.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "addon_image.h"
#include "chunk_source.h"
#include "frame_tracker.h"
#include "pcm_format.h"

// The PCM of one call to the add-on: whole sample frames, interleaved.
struct PcmBuffer {
    std::span<const std::uint8_t> bytes;
    int channels = 0;  // of its sample frames: a stream may change its channel count
};

// Takes one diagnostic line of a decoder, the add-on's or its engine's, without its newline.
using DiagnosticLines = std::function<void(std::string_view line)>;

class AddonDecoder {
public:
    // Decodes the first frame and negotiates the output; throws HostError when the chunks
    // hold no decodable stream, or what the chunk source threw. The decoder's diagnostic lines
    // go to lines (but the one that says the chunk source ended), or, without, where the
    // add-on writes them; what lines throws is dropped, as nothing may unwind through the
    // add-on. A tracker, when given, is told what the add-on does, to date the lines it
    // writes meanwhile. samples: float32 asks for floats, any other format for 16-bit samples;
    // an add-on that answers a request for floats with other samples is refused. With
    // check_crc, a protected frame whose CRC word fails decodes to silence; with free_format,
    // the add-on takes free-format frames, which the chunk source has found.
    AddonDecoder(std::shared_ptr<const AddonImage> image, ChunkSource& chunks,
                 DiagnosticLines lines = {}, FrameTracker* tracker = nullptr,
                 SampleFormat samples = SampleFormat::int16, bool check_crc = false,
                 bool free_format = false);
    // The add-on holds this object's address as its cookie.
    AddonDecoder(const AddonDecoder&) = delete;
    AddonDecoder& operator=(const AddonDecoder&) = delete;

    const PcmFormat& format() const { return output_format; }

    // The next buffer of PCM, valid until the next call, or nothing at the end of the stream.
    std::optional<PcmBuffer> next();

private:
    static status_t get_next_chunk(const void** chunk, uint32* size, media_header* header,
                                   void* cookie);
    static void take_line(const char* line, void* cookie);
    void rethrow_chunk_error() const;

    ChunkSource& chunks;
    DiagnosticLines lines;
    FrameTracker* tracker;
    std::size_t frame_samples = 0;   // of the first chunk
    std::exception_ptr chunk_error;  // what the chunk source threw, kept across the add-on
    DecoderPtr decoder;
    PcmFormat output_format{};
    std::vector<std::uint8_t> buffer;
};
