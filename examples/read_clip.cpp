// Reads a clip from the middle of a stream by seeking to it, and writes it as raw 16-bit PCM.
//   read_clip INPUT.mp3 FIRST_SAMPLE SAMPLES OUTPUT.pcm
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <mpeg-audio-decoder/mpeg_audio.hpp>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s INPUT FIRST_SAMPLE SAMPLES OUTPUT.pcm\n", argv[0]);
        return 2;
    }
    try {
        const std::uint64_t first = std::stoull(argv[2]);
        const std::uint64_t count = std::stoull(argv[3]);
        auto stream = mpeg_audio::Stream::open_file(argv[1]);
        // Exact: the clip holds the samples that decoding from the start gives there.
        stream.seek(first);

        const auto channels = static_cast<std::size_t>(stream.channels());
        std::vector<std::int16_t> clip(count * channels);
        std::size_t filled = 0;  // samples
        while (filled < clip.size()) {
            const std::size_t got = stream.read(std::span(clip).subspan(filled));
            if (got == 0)
                break;  // the stream ended first
            filled += got * channels;
        }
        std::ofstream out(argv[4], std::ios::binary);
        out.write(reinterpret_cast<const char*>(clip.data()),
                  static_cast<std::streamsize>(filled * sizeof clip[0]));
        if (!out.flush()) {
            std::fprintf(stderr, "%s: cannot write\n", argv[4]);
            return 1;
        }
    } catch (const mpeg_audio::Error& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    } catch (const std::logic_error&) {
        std::fprintf(stderr, "%s: FIRST_SAMPLE and SAMPLES are numbers\n", argv[0]);
        return 2;
    }
    return 0;
}
