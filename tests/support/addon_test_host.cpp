/*
 * Decodes MPEG audio for tests along three routes: through the host library's own decoder class,
 * through the loaded add-on image called directly, and through the engine alone. In the first two
 * a byte source feeds a frame scanner, the scanner feeds a chunker, and the decoder pulls its
 * input from the chunker. The remaining functions build synthetic frames and turn PCM bytes or
 * floats into samples that tests can compare.
 */
#include "addon_test_host.h"

using namespace mpa_host;

std::shared_ptr<const AddonImage> addon_image()
{
    // Built on the first call and shared by later ones; if the constructor throws, the next call
    // tries again.
    static const auto image = std::make_shared<const AddonImage>(MPA_ADDON_PATH);
    return image;
}

std::filesystem::path vector_path(const std::string& relative)
{
    return std::filesystem::path(MPA_TEST_VECTORS) / relative;
}

Bytes read_file(const std::filesystem::path& path)
{
    // A file that cannot be opened gives empty Bytes, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes silent_frame(HeaderBytes header, int length)
{
    // length must be at least 4, because the header is copied over the front of the zeroed frame.
    Bytes frame(static_cast<std::size_t>(length), 0);
    std::copy(header.begin(), header.end(), frame.begin());
    return frame;
}

Bytes silent_frames(HeaderBytes header, int length, int count)
{
    Bytes frames;
    for (int i = 0; i < count; i++) {
        const Bytes frame = silent_frame(header, length);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

Bytes concat(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

DecodedStream decode_source(ByteSource& source)
{
    FrameScanner frames(source);
    Chunker chunks(frames);
    AddonDecoder decoder(addon_image(), chunks);
    // The format is recorded before the first buffer is pulled and is not looked at again.
    DecodedStream decoded{decoder.format(), {}};
    while (const auto buffer = decoder.next())
        decoded.pcm.insert(decoded.pcm.end(), buffer->bytes.begin(), buffer->bytes.end());
    return decoded;
}

DecodedStream decode_stream(const std::filesystem::path& path)
{
    FileSource source(path);
    return decode_source(source);
}

Bytes decode_stream_file(const std::filesystem::path& path)
{
    return decode_stream(path).pcm;
}

Bytes decode_stream_bytes(const Bytes& stream)
{
    MemorySource source(stream);
    return decode_source(source).pcm;
}

NegotiatedPcm decode_stream_as(const std::filesystem::path& path, uint32 sample_format)
{
    FileSource source(path);
    FrameScanner frames(source);
    Chunker chunks(frames);
    // The lambda captures nothing; it reaches the chunker through the cookie.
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
            // The test is marked as failed here, and the end status lets the decode loop below
            // stop.
            ADD_FAILURE() << error.what();
            return END_OF_CHUNKS;
        }
    };
    const DecoderPtr decoder = instantiate_decoder(addon_image(), next_chunk, &chunks);
    NegotiatedPcm decoded{};
    // Without an accepted input format the result is a zeroed format and no PCM.
    if (decoder->SetInputFormat(media_format{}) != B_OK) {
        ADD_FAILURE() << path << " has no first frame";
        return decoded;
    }
    media_format format{};
    // Only the sample format is asked for. The other fields go in as zero and are read back after
    // the call, since buffer_size sizes the buffer for Decode.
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

Bytes decode_with_engine(const Bytes& stream, int32_t sample_format)
{
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    state->sample_format = sample_format;
    Bytes pcm;
    // Sized for float samples, the wider of the two types, so it holds 16-bit output too.
    unsigned char out[MAX_FLOAT_FRAME_PCM_BYTES];
    // A stream of 2500 bytes goes in as pieces of 1000, 1000 and 500.
    for (std::size_t at = 0; at < stream.size(); at += 1000) {
        const auto size = static_cast<int32_t>(std::min<std::size_t>(1000, stream.size() - at));
        int32_t done = 0;
        int32_t result = decodeMP3(*state, stream.data() + at, size, out, sizeof out, &done);
        while (result == MP3_OK) {
            pcm.insert(pcm.end(), out, out + done);
            // A call without input drains frames the engine can still make from bytes it already
            // holds, until it reports something other than MP3_OK.
            result = decodeMP3(*state, nullptr, 0, out, sizeof out, &done);
        }
        if (result == MP3_ERR) {
            ExitMP3(*state);
            InitMP3(*state);
            // The sample format is set anew after each InitMP3, as at the start.
            state->sample_format = sample_format;
        }
    }
    ExitMP3(*state);
    return pcm;
}

std::vector<float> floats_of(const Bytes& pcm)
{
    // Bytes beyond the last whole float are dropped: 10 bytes give 2 samples.
    std::vector<float> samples(pcm.size() / sizeof(float));
    std::memcpy(samples.data(), pcm.data(), samples.size() * sizeof(float));
    return samples;
}

std::vector<int16_t> samples_of(const Bytes& pcm)
{
    std::vector<int16_t> samples(pcm.size() / 2);
    // The low byte comes first: 0x34, 0x12 becomes 0x1234.
    for (std::size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return samples;
}

std::vector<int16_t> samples16_of(const std::vector<float>& floats, double (*to_whole)(double))
{
    std::vector<int16_t> samples(floats.size());
    // Clamping comes after to_whole and before the cast: 1.0 scales to 32768 and is held at 32767,
    // while -1.0 gives -32768, which fits.
    for (std::size_t i = 0; i < floats.size(); i++)
        samples[i] = static_cast<int16_t>(
            std::clamp(to_whole(double(floats[i]) * 32768), -32768.0, 32767.0));
    return samples;
}
