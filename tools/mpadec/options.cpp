#include "options.h"

#include <CLI/CLI.hpp>

#include <map>

#include "exit_status.h"
#include "standard_output.h"

std::variant<Options, int> parse_options(int argc, char** argv)
{
    Options options;
    CLI::App app{"Decodes MPEG audio streams (MPEG-1, MPEG-2 and MPEG-2.5, Layers I, II and III) "
                 "to 16-bit PCM, as WAV or raw.",
                 "mpadec"};
    app.footer("Examples:\n"
               "  mpadec song.mp3                 writes song.wav\n"
               "  mpadec song.mp3 -o - | aplay    WAV to standard output\n"
               "  mpadec -j 4 *.mp3 -o wavs       four at a time into the folder wavs\n"
               "  mpadec --info --json song.mp3   what the stream is, as JSON\n"
               "Exit status: 0 success, 1 an input could not be read or decoded, 2 bad usage.");
    app.set_version_flag("--version", "mpadec " MPA_VERSION);
    app.add_option("INPUT", options.inputs, "MPEG audio streams; - is standard input")
        ->required()
        ->type_name("FILE");
    auto* output = app.add_option("-o,--output", options.output,
                   "output file, - for standard output, or the directory for several inputs "
                   "(default: each input's name ending in .wav, standard output for -)")
                       ->type_name("OUTPUT");
    const std::map<std::string, PcmFileFormat> formats{{"wav", PcmFileFormat::wav},
                                                       {"raw", PcmFileFormat::raw}};
    auto* format = app.add_option("--format", options.format,
                                  "wav or raw (16-bit little-endian); default: WAV, or raw for "
                                  "an output name not ending in .wav")
                       ->transform(
                           CLI::CheckedTransformer(formats, CLI::ignore_case).description(""))
                       ->type_name("wav|raw");
    auto* info = app.add_flag("--info", options.info,
                              "print what each stream is (format, bit rate, duration, tags, "
                              "gapless info) without decoding");
    app.add_flag("--json", options.json, "with --info: one JSON object per input, a line each")
        ->needs(info);
    app.add_option("-j,--jobs", options.jobs, "decode N streams at a time (default 1)")
        ->check(CLI::Range(1, 1024))
        ->type_name("N");
    app.add_flag("-q,--quiet", options.quiet,
                 "no progress line, no decoder diagnostics and no notes on damaged or cut "
                 "input; errors are still shown");
    bool no_gapless = false;
    app.add_flag("--no-gapless", no_gapless,
                 "keep every decoded sample: no trimming of encoder delay and padding");
    app.add_option("--addon", options.addon,
                   "the add-on image (default: beside mpadec, or where it was installed)")
        ->type_name("PATH");
    info->excludes(format);
    info->excludes(output);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? flush_standard_output(EXIT_OK) : EXIT_USAGE;
    }
    options.gapless = !no_gapless;
    return options;
}
