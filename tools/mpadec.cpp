// mpadec: decodes an MPEG audio stream to WAV or raw PCM through the add-on image.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "addon_decoder.h"
#include "addon_image.h"
#include "byte_source.h"
#include "chunker.h"
#include "frame_scanner.h"
#include "pcm_sink.h"

namespace {

constexpr int EXIT_DECODE_FAILED = 1;
constexpr int EXIT_USAGE = 2;

void decode(const std::filesystem::path& input, const std::filesystem::path& output,
            std::shared_ptr<const AddonImage> image)
{
    FileSource source(input);
    FrameScanner frames(source);
    Chunker chunks(frames);
    AddonDecoder decoder(std::move(image), chunks);
    const auto sink = open_pcm_sink(output, decoder.format());
    while (const auto pcm = decoder.next())
        sink->write(pcm->bytes);
    sink->finish();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Decodes an MPEG audio stream (Layer I, II or III) to 16-bit PCM."};
    std::filesystem::path input;
    std::filesystem::path output;
    std::filesystem::path addon;
    app.add_option("INPUT", input, "the MPEG audio stream")->required();
    app.add_option("-o,--output", output, "WAV file (name ending in .wav) or raw PCM file")
        ->required();
    app.add_option("--addon", addon, "the add-on image (default: beside mpadec)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : EXIT_USAGE;
    }

    std::shared_ptr<const AddonImage> image;
    try {
        image = std::make_shared<const AddonImage>(addon.empty() ? default_addon_path() : addon);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpadec: %s\n", error.what());
        return EXIT_DECODE_FAILED;
    }
    try {
        decode(input, output, std::move(image));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpadec: %s: %s\n", input.c_str(), error.what());
        return EXIT_DECODE_FAILED;
    }
    return 0;
}
