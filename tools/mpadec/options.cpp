/*
 * Turns argv into an Options in two passes, or into an exit status when help or the version was
 * asked for. The parsing library first binds the options to fields of options or to local texts.
 * Then check and the helpers that read one value each turn those texts into typed fields and
 * refuse combinations that contradict each other. Flags bound to no variable are seen only through
 * app.count. A refusal leaves as a UsageError, and the first one found ends the work.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "exit_status.h"
#include "help_layout.h"
#include "standard_output.h"
#include "usage_error.h"

using namespace mpa_host;

namespace {

constexpr int MAX_JOBS = 1024;

std::string lower_case(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which bytes outside ASCII become where plain char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Compares in lower case, so WAV and wav are the same, but quotes the name in the error as it was
// typed.
PcmFileFormat format_named(const std::string& name)
{
    const std::string format = lower_case(name);
    if (format == "wav")
        return PcmFileFormat::wav;
    if (format == "raw")
        return PcmFileFormat::raw;
    throw UsageError("--format " + name + ": the formats are wav and raw");
}

mpeg_audio::Channels channels_named(const std::string& name)
{
    const std::string channels = lower_case(name);
    if (channels == "1")
        return mpeg_audio::Channels::mono;
    if (channels == "2")
        return mpeg_audio::Channels::stereo;
    if (channels == "left")
        return mpeg_audio::Channels::left;
    if (channels == "right")
        return mpeg_audio::Channels::right;
    throw UsageError("--channels " + name + ": the choices are 1, 2, left and right");
}

// The widths must match exactly as text, so 016 is refused; only the word float is compared
// without regard to case.
SampleFormat samples_named(const std::string& name)
{
    if (name == "16")
        return SampleFormat::int16;
    if (name == "24")
        return SampleFormat::int24;
    if (name == "32")
        return SampleFormat::int32;
    if (lower_case(name) == "float")
        return SampleFormat::float32;
    throw UsageError("--bits " + name + ": the sample formats are 16, 24, 32 and float");
}

int jobs_named(const std::string& text)
{
    int jobs = 0;
    const auto end = text.data() + text.size();
    // from_chars skips no spaces, takes no plus sign and reports overflow as an error. It also
    // stops quietly at the first character that is no digit: 4x parses as 4 with stop at the x, so
    // stop must be compared with end to refuse it.
    const auto [stop, error] = std::from_chars(text.data(), end, jobs);
    if (error != std::errc() || stop != end || jobs < 1 || jobs > MAX_JOBS)
        throw UsageError("--jobs " + text + ": the number of streams decoded at a time is 1 to " +
                         std::to_string(MAX_JOBS));
    return jobs;
}

// The texts of --start, --length and --end, as given.
struct TimeTexts {
    std::optional<std::string> start;
    std::optional<std::string> length;
    std::optional<std::string> end;
};

// An option that was not given yields nothing, while one given with an empty text is an error. The
// option's name and the text as typed travel with the parsed time, so that later messages can
// quote them.
std::optional<TimeArgument> time_named(const char* option, const std::optional<std::string>& given)
{
    if (!given)
        return std::nullopt;
    const std::string& text = *given;
    if (text.empty())
        throw UsageError(std::string(option) + " needs a time");
    // Caught before parsing so that a negative time gets a message of its own instead of the list
    // of accepted forms.
    if (text.front() == '-')
        throw UsageError(std::string(option) + " " + text + ": a time cannot be negative");
    const auto at = TimePoint::parse(text);
    if (!at)
        throw UsageError(std::string(option) + " " + text +
                         ": a time is seconds (1.5), m:ss.fff or h:mm:ss.fff (1:02.5), or sample "
                         "frames (44100s)");
    return TimeArgument{option, text, *at};
}

// Parses the three times first, so a malformed one is reported before any clash between them. The
// checks after that cover just what can be decided without knowing a stream's sample rate.
OutputRange range_named(const TimeTexts& texts)
{
    OutputRange range{time_named("--start", texts.start), time_named("--length", texts.length),
                      time_named("--end", texts.end)};
    if (range.length && range.end)
        throw UsageError("--length and --end both say where the output ends: choose one");
    // Times compare exactly at a nanosecond's rate; a time and a count of sample frames only
    // at a stream's own rate, once it is known.
    constexpr int EXACT_RATE = 1000000000;
    // A missing argument counts as 0, which lets --end be compared with the beginning of the
    // output when there is no --start.
    const auto at = [](const std::optional<TimeArgument>& argument) {
        return argument ? argument->at.sample_frames(EXACT_RATE) : 0;
    };
    // Both ends must be in the same unit to be compared here: --start 1:30 --end 90 gives
    // 90,000,000,000 on both sides and is refused, while --start 44100s --end 2 passes, since
    // which comes first depends on the rate. Without --start, an end of 0 is refused.
    if (range.end && (!range.start || range.start->at.same_unit(range.end->at)) &&
        at(range.end) <= at(range.start))
        throw UsageError("--end " + range.end->text + " does not lie after " +
                         (range.start ? "--start " + range.start->text : std::string("the start")));
    if (range.length && at(range.length) == 0)
        throw UsageError("--length " + range.length->text + ": the output would be empty");
    return range;
}

// The parsing library's findings in mpadec's words: no input, an option without its value;
// anything else as the library says it.
UsageError reworded(const CLI::ParseError& error)
{
    const std::string what = error.what();
    const auto colon = what.find(':');
    // INPUT is the one option marked required, so this error can only mean that no input was
    // named.
    if (dynamic_cast<const CLI::RequiredError*>(&error))
        return UsageError("no input: name the MPEG audio files to decode, or - for standard input",
                          true);
    // The library's text for a missing value starts with the option's name and a colon, so the
    // part before the colon is the name to quote. Without a colon the text goes through whole
    // below.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && colon != std::string::npos)
        return UsageError(what.substr(0, colon) + " needs a value", true);
    return UsageError(what, true);
}

// What the parsing library leaves to mpadec: unknown and clashing options, and the values.
// A gain in decibels, within what a float sample can take.
double gain_named(const std::string& text)
{
    constexpr double MOST_DB = 120;
    double decibels = 0;
    const auto end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, decibels);
    // Written as a negated <= so that NaN is refused as well: from_chars accepts the text nan, and
    // a plain > comparison with it would be false. A leading plus sign is refused too, since
    // from_chars does not take one.
    if (error != std::errc() || stop != end || !(std::abs(decibels) <= MOST_DB))
        throw UsageError("--gain " + text +
                         ": a gain is decibels from -120 to 120, such as -6 "
                         "or 2.5");
    return decibels;
}

ReplayGainMode replay_gain_named(const std::string& name)
{
    if (lower_case(name) == "track")
        return ReplayGainMode::track;
    if (lower_case(name) == "album")
        return ReplayGainMode::album;
    throw UsageError("--replay-gain " + name + ": the choices are track and album");
}

// Runs after a successful parse and changes options as it goes. The order matters: clashes between
// options come before the values are read, --bits is settled before --truncate looks at the sample
// format, and --truncate before --dither looks at the rounding.
void check(const CLI::App& app, Options& options, const std::string& format,
           const std::string& bits, const std::string& jobs, const std::string& gain,
           const std::string& replay_gain, const TimeTexts& times)
{
    // allow_extras keeps the library from failing on options it does not know, so they must be
    // refused here or they would be silently ignored. Only the first is named.
    if (const auto unknown = app.remaining(); !unknown.empty())
        throw UsageError("unknown option " + unknown.front(), true);
    if (options.json && !options.info)
        throw UsageError("--json goes with --info");
    if (options.info) {
        // Asks whether each option was given, not what value it has, so --info --bits 16 is
        // refused even though 16 is the default. An option added later that only affects decoding
        // belongs in this list.
        for (const char* option :
             {"--output", "--format", "--bits", "--channels", "--dither", "--truncate", "--gain",
              "--replay-gain", "--no-clobber", "--verbose", "--strict", "--ignore-crc", "--start",
              "--length", "--end"}) {
            if (app.count(option) > 0)
                throw UsageError(std::string("--info decodes nothing, so ") + option +
                                 " has no use with it");
        }
    }
    if (options.play) {
        // With --info in this list, --play --info is refused here; the block above does not look
        // for --play.
        for (const char* option : {"--output", "--format", "--no-clobber", "--info", "--jobs"}) {
            if (app.count(option) > 0)
                throw UsageError(std::string("--play sends the audio to the sound device, so ") +
                                 option + " has no use with it");
        }
    } else if (app.count("--device") > 0) {
        throw UsageError("--device goes with --play");
    }
    if (options.verbose && options.quiet)
        throw UsageError("--verbose shows every decoder line and --quiet none: choose one");
    // An empty path in options.addon means that the image is looked for in its default places, so
    // an explicitly empty --addon would otherwise pass for one not given.
    if (app.count("--addon") > 0 && options.addon.empty())
        throw UsageError("--addon needs the path of the add-on image");
    // Left unset when not given, and that differs from wav: plan_one picks raw for an output name
    // not ending in .wav only while options.format has no value.
    if (!format.empty())
        options.format = format_named(format);
    if (!bits.empty())
        options.samples = samples_named(bits);
    if (app.count("--truncate") > 0) {
        // The sample format differs from the int16 default only when --bits was given, so bits is
        // never empty in this message.
        if (options.samples != SampleFormat::int16)
            throw UsageError("--truncate goes with 16-bit samples, the add-on's own: --bits " +
                             bits + " rounds to nearest");
        options.rounding = Rounding::truncated;
    }
    if (app.count("--dither") > 0) {
        // Floats are never rounded, and truncation gives the add-on's samples untouched.
        if (options.samples == SampleFormat::float32)
            throw UsageError("--dither goes with integer samples (--bits 16, 24 or 32): floats "
                             "are never rounded");
        if (options.rounding == Rounding::truncated)
            throw UsageError("--dither and --truncate: dither goes before rounding to nearest, "
                             "and --truncate gives the add-on's samples as they are: choose one");
        options.dither = Dither::tpdf;
    }
    if (!jobs.empty())
        options.jobs = jobs_named(jobs);
    // Tests the count and not the text, so an empty value reaches gain_named and is refused there.
    if (app.count("--gain") > 0)
        options.gain.gain_db = gain_named(gain);
    if (!replay_gain.empty())
        options.gain.replay_gain = replay_gain_named(replay_gain);
    // The range comes last, so an error in a time is reported only when everything above has
    // passed.
    options.range = range_named(times);
}

}  // namespace

// The library keeps references to options and to the local texts and writes through them during
// app.parse, so each variable must be declared before that call and still be alive when check
// reads it.
std::variant<Options, int> parse_options(int argc, char** argv)
{
    Options options;
    CLI::App app{"Decodes MPEG audio streams (MPEG-1, MPEG-2 and MPEG-2.5, Layers I, II and III) "
                 "to 16, 24 or 32-bit or float PCM, as WAV or raw.",
                 "mpadec"};
    app.footer("Examples:\n"
               "  mpadec song.mp3                 writes song.wav\n"
               "  mpadec song.mp3 -o - | aplay    WAV to standard output\n"
               "  mpadec --bits 24 song.mp3       a 24-bit WAV, the floats rounded\n"
               "  mkdir wavs && mpadec -j 4 -o wavs *.mp3\n"
               "                                  four at a time into the folder wavs\n"
               "  mpadec --start 1:30 --length 10 song.mp3 -o clip.wav\n"
               "                                  ten seconds from a minute and a half in\n"
               "  mpadec --info --json song.mp3   what the stream is, as JSON\n"
               "  mpadec --play *.mp3             plays them, one after another\n"
               "Exit status: 0 success; 1 an input could not be read or decoded, or its output "
               "not written; 2 a command line that cannot be carried out.");
    app.formatter(help_formatter(help_width()));
    // Unknown options are left over, for mpadec to name in its own words.
    app.allow_extras();
    app.set_version_flag("--version", "mpadec " MPA_VERSION);
    app.add_option("INPUT", options.inputs, "MPEG audio streams; - is standard input")
        ->required()
        ->type_name("FILE");
    // Bound to an optional, which stays empty when -o is not given; plan_one then derives the
    // output's name from the input.
    app.add_option("-o,--output", options.output,
                   "a file (one that does not exist is made), - for standard output, or an "
                   "existing directory to write into, as several inputs need (a name ending in / "
                   "must be one); default: each input's name ending in .wav, beside it, and "
                   "standard output for -")
        ->type_name("OUTPUT");
    // This and the other local texts are taken as plain strings, so that a bad value is refused in
    // mpadec's own words by the helpers above and not in the library's.
    std::string format;
    app.add_option("--format", format,
                   "wav or raw (little-endian samples); default: WAV, or raw for an output name "
                   "not ending in .wav")
        ->type_name("wav|raw");
    std::string bits;
    std::string channels;
    app.add_option("--bits", bits,
                   "the samples: 16 (default), 24 or 32 (the decoder's floats rounded to "
                   "nearest), or float (32-bit IEEE, 1.0 full scale, unclipped)")
        ->type_name("16|24|32|float");
    app.add_option("--channels", channels,
                   "the output's channels for every stream: 1 (stereo mixed to the mean of its "
                   "two), 2 (mono in both), or left or right (that channel of two); default: "
                   "the most a file's frames have, the first frame's for standard input")
        ->type_name("1|2|left|right");
    // No variable is bound here or for --truncate: check asks app.count for them, because what
    // they set depends on the sample format.
    app.add_flag("--dither")
        ->description(
            "with integer samples: TPDF dither before rounding, the same for the same input every "
            "time");
    std::string gain;
    app.add_option("--gain", gain,
                   "change the level by DB decibels (-6, 2.5), on the decoded floats before they "
                   "are converted; samples pushed past full scale clip in integer output")
        ->type_name("DB");
    std::string replay_gain;
    app.add_option("--replay-gain", replay_gain,
                   "apply the gain a file's ReplayGain tags give (ID3v2, APE, else "
                   "the LAME tag's), of the track or of the album, kept from clipping by its "
                   "peak unless --gain is given too")
        ->type_name("track|album");
    app.add_flag("--truncate")
        ->description(
            "with 16-bit samples: truncate the floats toward zero, the add-on's own 16-bit samples "
            "bit for bit, where the default rounds to nearest");
    app.add_flag("-n,--no-clobber", options.no_clobber,
                 "never overwrite an output file that exists: its input is left undecoded, "
                 "which is no failure");
    app.add_flag("-p,--play", options.play,
                 "play through the sound device (ALSA), one input after another; keys: space "
                 "pauses, left and right arrows seek 10 s, n the next, q quits");
    app.add_option("--device", options.device,
                   "with --play: the ALSA device (default: ALSA's default)")
        ->type_name("NAME");
    app.add_flag("--info", options.info,
                 "print what each stream is (format, bit rate, duration, tags, gapless info) "
                 "without decoding");
    app.add_flag("--json", options.json, "with --info: one JSON object per input, a line each");
    std::string jobs;
    app.add_option("-j,--jobs", jobs, "decode N streams at a time (default 1)")->type_name("N");
    app.add_flag("-q,--quiet", options.quiet,
                 "no progress line, no decoder diagnostics and no notes on damaged or cut "
                 "input; errors are still shown");
    app.add_flag("-v,--verbose", options.verbose,
                 "every line of the decoders, each dated by its frame (by default only those "
                 "about damage)");
    app.add_flag("--strict", options.strict, "a stream with damaged frames fails (exit status 1)");
    // The option is worded as a negative while Options holds the positive check_crc, so the flag
    // lands in a local and is inverted after parsing, as no_gapless is.
    bool ignore_crc = false;
    app.add_flag("--ignore-crc", ignore_crc,
                 "skip the CRC words: a protected frame whose CRC check fails is decoded as it "
                 "is, where by default it counts as damaged and plays as silence");
    TimeTexts times;
    app.add_option("--start", times.start,
                   "begin the output there: seconds (1.5), m:ss.fff, h:mm:ss.fff or sample frames "
                   "(44100s), counted in the output (after gapless trimming)")
        ->type_name("TIME");
    app.add_option("--length", times.length, "write this much of the output from the start")
        ->type_name("TIME");
    app.add_option("--end", times.end, "end the output there (not with --length)")
        ->type_name("TIME");
    bool no_gapless = false;
    app.add_flag("--no-gapless", no_gapless,
                 "keep every decoded sample: no trimming of encoder delay and padding (with "
                 "--info: the duration untrimmed)");
    app.add_option("--addon", options.addon,
                   "the add-on image (default: beside mpadec, or where it was installed)")
        ->type_name("PATH");
    try {
        // Help and the version arrive as exceptions too. Both are derived from ParseError, so
        // their handlers must stand before the general one, or asking for help would be reported
        // as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& error) {
        // app.exit prints the text and returns the status to leave with, which is passed through
        // flush_standard_output before it becomes the result.
        return flush_standard_output(app.exit(error));
    } catch (const CLI::CallForVersion& error) {
        return flush_standard_output(app.exit(error));
    } catch (const CLI::ParseError& error) {
        throw reworded(error);
    }
    check(app, options, format, bits, jobs, gain, replay_gain, times);
    // Read after check, so with --bits 8 --channels 3 the complaint is about --bits. Without the
    // option the channels stay as_stream.
    if (!channels.empty())
        options.channels = channels_named(channels);
    options.gapless = !no_gapless;
    options.check_crc = !ignore_crc;
    return options;
}
