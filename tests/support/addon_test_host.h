// A test host for the add-on image: in-memory chunks handed out through GetNextChunk,
// silent synthetic frames, and decoding of whole streams through the host library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "addon_decoder.h"
#include "addon_image.h"
#include "byte_source.h"
#include "chunker.h"
#include "engine.h"
#include "frame_scanner.h"

using Bytes = std::vector<std::uint8_t>;
using HeaderBytes = std::array<std::uint8_t, 4>;

// The status the test host answers with once its chunks are used up.
constexpr status_t END_OF_CHUNKS = -7000;

// The add-on image under test, loaded once per test program.
std::shared_ptr<const mpa_host::AddonImage> addon_image();

std::filesystem::path vector_path(const std::string& relative);

Bytes read_file(const std::filesystem::path& path);

// A frame with the given header and an all-zero body, which every layer decodes to silence.
Bytes silent_frame(HeaderBytes header, int length);

Bytes silent_frames(HeaderBytes header, int length, int count);

Bytes concat(std::initializer_list<Bytes> pieces);

struct TestChunk {
    Bytes bytes;
    bigtime_t start_time = 0;
    bool null_chunk = false;  // reported as success with a null pointer
};

struct DecodeResult {
    status_t status;
    int64 frames;
    media_header header;
    Bytes pcm;  // the size_used bytes of the buffer
};

class TestHost {
public:
    // Without a sink the decoder writes its diagnostic lines to the standard streams.
    explicit TestHost(std::vector<TestChunk> chunks, DiagnosticSink sink = nullptr,
                      void* sinkCookie = nullptr)
        : chunks(std::move(chunks)),
          decoder_(instantiate_decoder(addon_image(), get_next_chunk, this, sink, sinkCookie))
    {
    }

    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    DecoderInterface& decoder() { return *decoder_; }

    status_t set_input_format()
    {
        const media_format input{};
        return decoder_->SetInputFormat(input);
    }

    // Negotiates with the host's presets; keeps the buffer size for decode().
    media_format set_output_format(uint32 buffer_size = 0, uint32 channel_mask = 0,
                                   uint32 sample_format = 0)
    {
        media_format format{};
        format.u.raw_audio.buffer_size = buffer_size;
        format.u.raw_audio.channel_mask = channel_mask;
        format.u.raw_audio.format = sample_format;
        EXPECT_EQ(decoder_->SetOutputFormat(&format), B_OK);
        negotiated_size = format.u.raw_audio.buffer_size;
        return format;
    }

    DecodeResult decode()
    {
        // Filled with a pattern, so that a write past what Decode reports shows.
        constexpr std::uint8_t UNWRITTEN = 0xA5;
        Bytes buffer(negotiated_size, UNWRITTEN);
        DecodeResult result{};
        media_decode_info info{};
        result.status = decoder_->Decode(buffer.data(), &result.frames, &result.header, &info);
        const std::size_t reported = result.status == B_OK ? result.header.size_used : 0;
        EXPECT_LE(reported, buffer.size());
        const auto unwritten = std::min(reported, buffer.size());
        EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(unwritten),
                                buffer.end(), [](std::uint8_t byte) { return byte == UNWRITTEN; }))
            << "Decode wrote past the " << reported << " bytes it reported";
        buffer.resize(unwritten);
        result.pcm = std::move(buffer);
        return result;
    }

    // Decodes until the add-on passes on the end of the chunks; the PCM of every call.
    Bytes decode_to_end()
    {
        Bytes pcm;
        for (;;) {
            const DecodeResult result = decode();
            if (result.status == END_OF_CHUNKS)
                return pcm;
            pcm.insert(pcm.end(), result.pcm.begin(), result.pcm.end());
        }
    }

private:
    static status_t get_next_chunk(const void** chunk, uint32* size, media_header* header,
                                   void* cookie)
    {
        auto& host = *static_cast<TestHost*>(cookie);
        if (host.next_chunk == host.chunks.size())
            return END_OF_CHUNKS;
        const TestChunk& next = host.chunks[host.next_chunk++];
        *chunk = next.null_chunk ? nullptr : next.bytes.data();
        *size = static_cast<uint32>(next.bytes.size());
        header->start_time = next.start_time;
        return B_OK;
    }

    std::vector<TestChunk> chunks;
    std::size_t next_chunk = 0;
    std::size_t negotiated_size = 0;
    mpa_host::DecoderPtr decoder_;
};

struct DecodedStream {
    mpa_host::PcmFormat format;  // as negotiated
    Bytes pcm;         // the PCM bytes of every buffer
};

// A stream decoded whole through the host library.
DecodedStream decode_source(mpa_host::ByteSource& source);

DecodedStream decode_stream(const std::filesystem::path& path);

Bytes decode_stream_file(const std::filesystem::path& path);

Bytes decode_stream_bytes(const Bytes& stream);

// A stream decoded whole through the loaded image, cut into chunks as the host library cuts
// them, by a host that asks for sample_format; the format it got, and the PCM.
struct NegotiatedPcm {
    media_raw_audio_format format;
    Bytes pcm;
};

NegotiatedPcm decode_stream_as(const std::filesystem::path& path, uint32 sample_format);

// A stream decoded by the engine alone, in 16-bit or float samples, fed 1000 bytes at a time
// and reset on an error as the add-on resets it. InitTelvar must have run.
Bytes decode_with_engine(const Bytes& stream, int32_t sample_format);

std::vector<float> floats_of(const Bytes& pcm);

std::vector<int16_t> samples_of(const Bytes& pcm);

// 32768 times a float sample, saturated to 16 bits after truncating or after rounding.
std::vector<int16_t> samples16_of(const std::vector<float>& floats, double (*to_whole)(double));
