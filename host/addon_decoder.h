// One decoder of the add-on image fed by a chunk source: negotiates 16-bit PCM and hands
// out the decoded buffers.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "addon_image.h"
#include "chunk_source.h"
#include "pcm_format.h"

// The PCM of one call to the add-on: whole sample frames, interleaved.
struct PcmBuffer {
    std::span<const std::uint8_t> bytes;
};

class AddonDecoder {
public:
    // Decodes the first frame and negotiates the output; throws HostError when the chunks
    // hold no decodable stream, or what the chunk source threw.
    AddonDecoder(std::shared_ptr<const AddonImage> image, ChunkSource& chunks);
    // The add-on holds this object's address as its cookie.
    AddonDecoder(const AddonDecoder&) = delete;
    AddonDecoder& operator=(const AddonDecoder&) = delete;

    const PcmFormat& format() const { return output_format; }

    // The next buffer of PCM, valid until the next call, or nothing at the end of the stream.
    std::optional<PcmBuffer> next();

private:
    static status_t get_next_chunk(const void** chunk, uint32* size, media_header* header,
                                   void* cookie);
    void rethrow_chunk_error() const;

    ChunkSource& chunks;
    std::exception_ptr chunk_error;  // what the chunk source threw, kept across the add-on
    DecoderPtr decoder;
    PcmFormat output_format{};
    std::vector<std::uint8_t> buffer;
};
