// Prints the peak level of an MPEG audio file in dBFS, read as float samples: a loud master's
// peaks above full scale show above 0 dBFS, where 16-bit samples would stop at full scale.
//   peak_level INPUT.mp3
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <mpeg-audio-decoder/mpeg_audio.hpp>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s INPUT\n", argv[0]);
        return 2;
    }
    try {
        mpeg_audio::Options options;
        options.samples = mpeg_audio::SampleType::float32;
        auto stream = mpeg_audio::Stream::open_file(argv[1], options);
        const auto channels = static_cast<std::size_t>(stream.channels());

        std::vector<float> pcm(4096 * channels);
        float peak = 0;
        std::uint64_t peak_frame = 0;
        std::uint64_t frames = 0;
        while (const std::size_t got = stream.read(pcm)) {
            for (std::size_t i = 0; i < got * channels; i++) {
                if (std::fabs(pcm[i]) > peak) {
                    peak = std::fabs(pcm[i]);
                    peak_frame = frames + i / channels;
                }
            }
            frames += got;
        }
        if (peak == 0)
            std::printf("peak: silence in %llu sample frames\n",
                        static_cast<unsigned long long>(frames));
        else
            std::printf("peak: %.2f dBFS at sample frame %llu of %llu\n", 20 * std::log10(peak),
                        static_cast<unsigned long long>(peak_frame),
                        static_cast<unsigned long long>(frames));
    } catch (const mpeg_audio::Error& error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.what());
        return 1;
    }
    return 0;
}
