// Encodes steady tones with libtwolame (its C API) into free-format Layer II streams, one file
// per table row, and writes the folder's README. Built and run by make_twolame_streams.sh; not
// part of the project's build.
#include <twolame.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One row of the table: the settings of a single stream, from which encode takes its encoder
// options and the length of its tone.
struct FreeFormatStream {
    const char* file;
    int rate;
    int channels;
    int kbps;  // none of them a bit rate the header could state
    bool crc;
    // Whether frames carry the extra padding byte; write_readme prints "yes" for TWOLAME_PAD_ALL
    // and "no" for anything else.
    TWOLAME_Padding padding;
    int frames;
};

// A Layer II frame here takes 144 * bit rate / sample rate bytes: 300 for the 48 kHz row, 2025 for
// 32 kHz and 600 for 24 kHz. Only the 44.1 kHz row does not come out whole (about 653.06), and it
// is also the padded one.
constexpr FreeFormatStream streams[] = {
    {"twolame-44100-stereo-200k-crc-padded.mp2", 44100, 2, 200, true, TWOLAME_PAD_ALL, 40},
    {"twolame-48000-mono-100k.mp2", 48000, 1, 100, false, TWOLAME_PAD_NO, 40},
    {"twolame-32000-stereo-450k-crc.mp2", 32000, 2, 450, true, TWOLAME_PAD_NO, 30},
    {"twolame-24000-stereo-100k.mp2", 24000, 2, 100, false, TWOLAME_PAD_NO, 30},
};

constexpr double TONE_HZ = 997;
constexpr double AMPLITUDE = 8000;  // in 16-bit units; the right channel at half of it

// twolame_close takes the address of the handle, which the by-value parameter provides; unique_ptr
// does not call this for a null pointer.
struct Closer {
    void operator()(twolame_options* options) const { twolame_close(&options); }
};

// Sets up an encoder for the row, makes the whole tone in memory, encodes it in one call and
// returns the bytes with the flushed rest. Throws with the row's file name when a step is refused.
std::vector<unsigned char> encode(const FreeFormatStream& stream)
{
    std::unique_ptr<twolame_options, Closer> options(twolame_init());
    // All settings have to be made before twolame_init_params, which checks them together and
    // fixes them for the encoding.
    twolame_set_num_channels(options.get(), stream.channels);
    twolame_set_in_samplerate(options.get(), stream.rate);
    twolame_set_out_samplerate(options.get(), stream.rate);
    twolame_set_mode(options.get(), stream.channels == 1 ? TWOLAME_MONO : TWOLAME_STEREO);
    twolame_set_freeformat(options.get(), 1);
    twolame_set_bitrate(options.get(), stream.kbps);
    twolame_set_error_protection(options.get(), stream.crc ? 1 : 0);
    twolame_set_padding(options.get(), stream.padding);
    if (twolame_init_params(options.get()) != 0)
        throw std::runtime_error(std::string(stream.file) + ": settings refused");

    // Layer II codes 1152 samples per channel in a frame at each of these rates, so 40 frames are
    // 46080 samples per channel.
    const int samples = stream.frames * 1152;
    std::vector<short> pcm(static_cast<std::size_t>(samples * stream.channels));
    // Interleaved samples: with two channels, sample i of the right one is at 2 * i + 1. Dividing
    // by c + 1 gives peaks of 8000 and 4000, well inside 16 bits.
    for (int i = 0; i < samples; i++)
        for (int c = 0; c < stream.channels; c++)
            pcm[static_cast<std::size_t>(i * stream.channels + c)] = static_cast<short>(
                AMPLITUDE / (c + 1) * std::sin(2 * std::numbers::pi * TONE_HZ * i / stream.rate));
    // Room for 8192 bytes a frame, and four frames more for the flush; the longest frame of the
    // table is 2025 bytes.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(stream.frames + 4) * 8192);
    const int encoded = twolame_encode_buffer_interleaved(
        options.get(), pcm.data(), samples, bytes.data(), static_cast<int>(bytes.size()));
    if (encoded < 0)
        throw std::runtime_error(std::string(stream.file) + ": encoding failed");
    // The flush appends to what is encoded already, so its offset and remaining room need the
    // checked, non-negative count.
    const int flushed = twolame_encode_flush(options.get(), bytes.data() + encoded,
                                             static_cast<int>(bytes.size()) - encoded);
    if (flushed < 0)
        throw std::runtime_error(std::string(stream.file) + ": flushing failed");
    bytes.resize(static_cast<std::size_t>(encoded + flushed));
    // The upper four bits of a header's third byte are the bit-rate index, and 0 means free
    // format. Only the first frame is looked at.
    if ((bytes[2] >> 4) != 0)
        throw std::runtime_error(std::string(stream.file) + ": not free format");
    return bytes;
}

void write_readme(const std::filesystem::path& folder)
{
    // The text spells out the tone and both amplitudes, so a change of TONE_HZ or AMPLITUDE has to
    // be made here too.
    std::ofstream readme(folder / "README.md");
    readme << "# Free-format Layer II streams\n\n"
              "Made by tools/generate/make_twolame_streams.sh (libtwolame, free format) from a\n"
              "steady 997 Hz tone at 8000 in 16-bit units (the right channel at 4000); do not\n"
              "edit by hand. Bit-rate index 0 in every header: each frame's length is the\n"
              "distance to the next header.\n\n"
              "| file | rate (Hz) | channels | kbit/s | CRC | padding | frames encoded |\n"
              "|---|---|---|---|---|---|---|\n";
    for (const FreeFormatStream& stream : streams)
        readme << "| " << stream.file << " | " << stream.rate << " | " << stream.channels << " | "
               << stream.kbps << " | " << (stream.crc ? "yes" : "no") << " | "
               << (stream.padding == TWOLAME_PAD_ALL ? "yes" : "no") << " | " << stream.frames
               << " |\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: twolame_free_format OUTPUT_FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        // The first row that throws ends the run with status 1, before later rows and the README
        // are written.
        for (const FreeFormatStream& stream : streams) {
            const std::vector<unsigned char> bytes = encode(stream);
            std::ofstream(folder / stream.file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            std::cout << stream.file << ": " << bytes.size() << " bytes\n";
        }
        write_readme(folder);
    } catch (const std::exception& error) {
        std::cerr << "twolame_free_format: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
