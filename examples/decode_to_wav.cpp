// Decodes an MPEG audio file to a WAV file, gapless, with the C++ API.
//   decode_to_wav INPUT.mp3 OUTPUT.wav
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include <mpeg-audio-decoder/mpeg_audio.hpp>

namespace {

// Takes the length from the stream's facts, writes a finished header with it, then copies blocks
// of 16-bit PCM until a read returns zero. Header integers pass through put_le, lowest byte first,
// while samples go out as they lie in memory. Library errors arrive as exceptions and end in the
// one handler in main.
void put_le(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out.put(static_cast<char>(value >> (8 * i) & 0xFF));
}

void write_wav_header(std::ofstream& out, int rate, int channels, std::uint64_t frames)
{
    // The product is formed in 64 bits and then narrowed to the header's 32-bit field: 1000 mono
    // frames give 2000.
    const auto data_bytes = static_cast<std::uint32_t>(frames * 2 * channels);
    out.write("RIFF", 4);
    put_le(out, 36 + data_bytes, 4);
    out.write("WAVEfmt ", 8);
    put_le(out, 16, 4);  // fmt chunk size
    put_le(out, 1, 2);   // PCM
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * 2 * channels, 4);
    put_le(out, 2 * channels, 2);
    put_le(out, 16, 2);  // bits per sample
    out.write("data", 4);
    put_le(out, data_bytes, 4);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT.wav\n", argv[0]);
        return 2;
    }
    try {
        auto stream = mpeg_audio::Stream::open_file(argv[1]);
        // The exact length, from the frame headers, before decoding anything.
        const std::uint64_t frames = stream.facts().samples;
        std::ofstream out(argv[2], std::ios::binary);
        write_wav_header(out, stream.sample_rate(), stream.channels(), frames);

        const auto channels = static_cast<std::size_t>(stream.channels());
        std::vector<std::int16_t> pcm(4096 * channels);
        // The buffer is sized in values but got counts frames, so a full stereo read of 4096
        // writes 16384 bytes.
        while (const std::size_t got = stream.read(pcm))  // little-endian machines
            out.write(reinterpret_cast<const char*>(pcm.data()),
                      static_cast<std::streamsize>(got * channels * sizeof pcm[0]));
        // A failed open or write leaves its error state set on out, so this single test after the
        // loop reports those too.
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write\n", argv[2]);
            return 1;
        }
    } catch (const mpeg_audio::Error& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
