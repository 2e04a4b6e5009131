// mpadec's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mpeg_audio.hpp"
#include "output_range.h"
#include "replay_gain.h"
#include "pcm_file_sink.h"
#include "sample_conversion.h"

struct Options {
    std::vector<std::string> inputs;    // paths; "-" is standard input
    std::optional<std::string> output;  // a file, a directory, or "-" for standard output
    std::optional<PcmFileFormat> format;
    mpa_host::SampleFormat samples = mpa_host::SampleFormat::int16;  // --bits
    mpa_host::Dither dither = mpa_host::Dither::none;
    GainRequest gain;                       // --gain and --replay-gain
    mpa_host::Rounding rounding = mpa_host::Rounding::nearest;  // of 16-bit samples: --truncate
    mpeg_audio::Channels channels = mpeg_audio::Channels::as_stream;  // --channels
    bool no_clobber = false;
    bool info = false;
    bool play = false;   // through the sound device, not to files
    std::string device;  // with play: the ALSA device; empty for the default
    bool json = false;
    int jobs = 1;
    bool quiet = false;
    bool verbose = false;   // every decoder line, dated by the frame it is about
    bool strict = false;    // a stream with damaged frames fails
    bool check_crc = true;  // a protected frame whose CRC word fails is damaged and muted
    bool gapless = true;
    OutputRange range;            // of each stream's output
    std::filesystem::path addon;  // empty: found beside mpadec or at its installed place
};

// What the command line asks for, or the exit status to leave with at once after help or the
// version. Throws UsageError for a command line that cannot be carried out.
std::variant<Options, int> parse_options(int argc, char** argv);
