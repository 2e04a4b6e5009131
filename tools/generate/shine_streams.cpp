// Encodes the test signals of generated_streams.h with libshine into Layer III streams,
// one file per table row, and writes the folder's README. Built and run by
// make_shine_streams.sh; not part of the project's build.

// The library's header declares C functions without saying so.
extern "C" {
#include <shine/layer3.h>
}

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "generated_streams.h"

namespace {

struct ShineCloser {
    void operator()(shine_global_flags* encoder) const { shine_close(encoder); }
};
using Encoder = std::unique_ptr<shine_global_flags, ShineCloser>;

Encoder open_encoder(const GeneratedStream& stream)
{
    if (shine_check_config(stream.rate, stream.kbps) < 0)
        throw std::runtime_error(std::string(stream.file) + ": rate or bit rate not supported");
    shine_config_t config{};
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = stream.channels == 1 ? PCM_MONO : PCM_STEREO;
    config.wave.samplerate = stream.rate;
    config.mpeg.mode = stream.channels == 1 ? MONO : STEREO;
    config.mpeg.bitr = stream.kbps;
    Encoder encoder(shine_initialise(&config));
    if (!encoder)
        throw std::runtime_error(std::string(stream.file) + ": encoder not initialised");
    if (shine_samples_per_pass(encoder.get()) != stream.samples_per_frame())
        throw std::runtime_error(std::string(stream.file) + ": unexpected samples per frame");
    return encoder;
}

// The length of the stream's first frames, checking that each starts with a header where
// the one before ends. At some rates and bit rates whose frames are a whole number of
// bytes (16 kHz at 48 kbit/s, 8 kHz at 24) the encoder sets the padding bit without
// padding; such a stream is refused here.
size_t whole_frames_length(std::span<const unsigned char> bytes, const GeneratedStream& stream)
{
    size_t pos = 0;
    for (int frame = 0; frame < stream.frames; ++frame) {
        if (pos + 4 > bytes.size() || bytes[pos] != 0xFF || (bytes[pos + 1] & 0xE0) != 0xE0)
            throw std::runtime_error(std::string(stream.file) + ": no header for frame " +
                                     std::to_string(frame));
        const int padding = (bytes[pos + 2] >> 1) & 1;
        pos += static_cast<size_t>(stream.frame_bytes(padding));
    }
    if (pos > bytes.size())
        throw std::runtime_error(std::string(stream.file) + ": last frame cut short");
    return pos;
}

// The encoder hands out its output in whole 32-bit words and its flush drops the last
// partial word, so one more frame of silence is encoded to push the stream's last bytes
// out, and that frame is then cut off.
std::vector<unsigned char> encode(const GeneratedStream& stream)
{
    Encoder encoder = open_encoder(stream);
    const int per_frame = stream.samples_per_frame();
    std::vector<std::vector<int16_t>> pcm(stream.channels, std::vector<int16_t>(per_frame));
    std::vector<int16_t*> channels;
    for (auto& channel : pcm)
        channels.push_back(channel.data());

    std::vector<unsigned char> out;
    for (int frame = 0; frame <= stream.frames; ++frame) {
        for (int channel = 0; channel < stream.channels; ++channel)
            for (int i = 0; i < per_frame; ++i)
                pcm[channel][i] =
                    frame < stream.frames
                        ? generated_sample(stream, channel, int64_t{frame} * per_frame + i)
                        : int16_t{0};
        int written = 0;
        const unsigned char* data = shine_encode_buffer(encoder.get(), channels.data(), &written);
        if (data != nullptr && written > 0)
            out.insert(out.end(), data, data + written);
    }
    out.resize(whole_frames_length(out, stream));
    return out;
}

std::string tone_list(std::span<const Tone> tones)
{
    std::string text;
    for (const Tone& tone : tones) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(static_cast<int>(tone.hz)) + " Hz @ " +
                std::to_string(static_cast<int>(tone.amplitude));
    }
    return text;
}

void write_readme(const std::filesystem::path& folder)
{
    std::ofstream readme(folder / "README.md");
    readme << "# Generated Layer III streams\n\n"
              "Made by tools/generate/make_shine_streams.sh (libshine) from the signals that\n"
              "tests/support/generated_streams.h defines; do not edit by hand. MPEG-2.5 has no\n"
              "conformance streams: these cover it, and one stream of each other rate.\n\n"
              "Each channel is three steady tones (frequency @ peak amplitude in 16-bit units)\n"
              "under a 20 ms raised-cosine fade in and out. What the encoder uses: single\n"
              "channel or plain stereo, long blocks only, no scale factors (scalefac_compress\n"
              "0), no bit reservoir (main_data_begin 0), no CRC.\n\n"
              "| file | MPEG | rate (Hz) | channels | kbit/s | frames | samples | tones |\n"
              "|---|---|---|---|---|---|---|---|\n";
    for (const GeneratedStream& stream : generated_streams) {
        const char* version = stream.rate >= 32000 ? "1" : stream.rate >= 16000 ? "2" : "2.5";
        std::string tones = tone_list(stream.tones[0]);
        if (stream.channels == 2)
            tones = "left " + tones + "; right " + tone_list(stream.tones[1]);
        readme << "| " << stream.file << " | " << version << " | " << stream.rate << " | "
               << stream.channels << " | " << stream.kbps << " | " << stream.frames << " | "
               << stream.samples() << " | " << tones << " |\n";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: shine_streams OUTPUT_FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        for (const GeneratedStream& stream : generated_streams) {
            const std::vector<unsigned char> bytes = encode(stream);
            std::ofstream(folder / stream.file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            std::cout << stream.file << ": " << stream.frames << " frames, " << bytes.size()
                      << " bytes\n";
        }
        write_readme(folder);
    } catch (const std::exception& error) {
        std::cerr << "shine_streams: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
