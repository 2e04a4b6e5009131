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
inline std::shared_ptr<const AddonImage> addon_image()
{
    static const auto image = std::make_shared<const AddonImage>(MPA_ADDON_PATH);
    return image;
}

inline std::filesystem::path vector_path(const std::string& relative)
{
    return std::filesystem::path(MPA_TEST_VECTORS) / relative;
}

inline Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A frame with the given header and an all-zero body, which every layer decodes to silence.
inline Bytes silent_frame(HeaderBytes header, int length)
{
    Bytes frame(static_cast<std::size_t>(length), 0);
    std::copy(header.begin(), header.end(), frame.begin());
    return frame;
}

inline Bytes silent_frames(HeaderBytes header, int length, int count)
{
    Bytes frames;
    for (int i = 0; i < count; i++) {
        const Bytes frame = silent_frame(header, length);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

inline Bytes concat(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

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
    DecoderPtr decoder_;
};

struct DecodedStream {
    PcmFormat format;  // as negotiated
    Bytes pcm;         // the PCM bytes of every buffer
};

// A stream decoded whole through the host library.
inline DecodedStream decode_source(ByteSource& source)
{
    FrameScanner frames(source);
    Chunker chunks(frames);
    AddonDecoder decoder(addon_image(), chunks);
    DecodedStream decoded{decoder.format(), {}};
    while (const auto buffer = decoder.next())
        decoded.pcm.insert(decoded.pcm.end(), buffer->bytes.begin(), buffer->bytes.end());
    return decoded;
}

inline DecodedStream decode_stream(const std::filesystem::path& path)
{
    FileSource source(path);
    return decode_source(source);
}

inline Bytes decode_stream_file(const std::filesystem::path& path)
{
    return decode_stream(path).pcm;
}

inline Bytes decode_stream_bytes(const Bytes& stream)
{
    MemorySource source(stream);
    return decode_source(source).pcm;
}

// A stream decoded whole through the loaded image, cut into chunks as the host library cuts
// them, by a host that asks for sample_format; the format it got, and the PCM.
struct NegotiatedPcm {
    media_raw_audio_format format;
    Bytes pcm;
};

inline NegotiatedPcm decode_stream_as(const std::filesystem::path& path, uint32 sample_format)
{
    FileSource source(path);
    FrameScanner frames(source);
    Chunker chunks(frames);
    const GetNextChunk next_chunk = [](const void** chunk, uint32* size, media_header* header,
                                       void* cookie) -> status_t {
        // Nothing may unwind through the add-on.
        try {
            const std::optional<Chunk> next = static_cast<Chunker*>(cookie)->next();
            if (!next)
                return END_OF_CHUNKS;
            *chunk = next->bytes.data();
            *size = static_cast<uint32>(next->bytes.size());
            header->start_time = next->start_time;
            return B_OK;
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            return END_OF_CHUNKS;
        }
    };
    const DecoderPtr decoder = instantiate_decoder(addon_image(), next_chunk, &chunks);
    NegotiatedPcm decoded{};
    if (decoder->SetInputFormat(media_format{}) != B_OK) {
        ADD_FAILURE() << path << " has no first frame";
        return decoded;
    }
    media_format format{};
    format.u.raw_audio.format = sample_format;
    EXPECT_EQ(decoder->SetOutputFormat(&format), B_OK);
    decoded.format = format.u.raw_audio;
    Bytes buffer(format.u.raw_audio.buffer_size);
    // B_ERROR: the add-on dropped what it could not decode and goes on with the next chunk.
    for (;;) {
        int64 frame_count = 0;
        media_header header{};
        media_decode_info info{};
        const status_t status = decoder->Decode(buffer.data(), &frame_count, &header, &info);
        if (status == END_OF_CHUNKS)
            return decoded;
        if (status == B_OK)
            decoded.pcm.insert(decoded.pcm.end(), buffer.begin(),
                               buffer.begin() + header.size_used);
    }
}

// A stream decoded by the engine alone, in 16-bit or float samples, fed 1000 bytes at a time
// and reset on an error as the add-on resets it. InitTelvar must have run.
inline Bytes decode_with_engine(const Bytes& stream, int32_t sample_format)
{
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    state->sample_format = sample_format;
    Bytes pcm;
    unsigned char out[MAX_FLOAT_FRAME_PCM_BYTES];
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
        const auto size = static_cast<int32_t>(std::min<std::size_t>(1000, stream.size() - at));
        int32_t done = 0;
        int32_t result = decodeMP3(*state, stream.data() + at, size, out, sizeof out, &done);
        while (result == MP3_OK) {
            pcm.insert(pcm.end(), out, out + done);
            result = decodeMP3(*state, nullptr, 0, out, sizeof out, &done);
        }
        if (result == MP3_ERR) {
            ExitMP3(*state);
            InitMP3(*state);
            state->sample_format = sample_format;
        }
    }
    ExitMP3(*state);
    return pcm;
}

inline std::vector<float> floats_of(const Bytes& pcm)
{
    std::vector<float> samples(pcm.size() / sizeof(float));
    std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(float));
    return samples;
}

inline std::vector<int16_t> samples_of(const Bytes& pcm)
{
    std::vector<int16_t> samples(pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return samples;
}

// 32768 times a float sample, saturated to 16 bits after truncating or after rounding.
inline std::vector<int16_t> samples16_of(const std::vector<float>& floats,
                                         double (*to_whole)(double))
{
    std::vector<int16_t> samples(floats.size());
    for (std::size_t i = 0; i < floats.size(); i++)
        samples[i] = static_cast<int16_t>(
            std::clamp(to_whole(double(floats[i]) * 32768), -32768.0, 32767.0));
    return samples;
}
