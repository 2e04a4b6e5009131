// Decodes one input to its output: the input's bytes, the library's stream, the output file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "console.h"
#include "job_plan.h"
#include "mpeg_audio.hpp"
#include "output_range.h"
#include "progress_bar.h"
#include "replay_gain.h"
#include "sample_conversion.h"

struct JobContext {
    std::filesystem::path addon;  // the add-on image
    int standard_output;          // the real one, for the output "-"
    bool gapless;
    bool no_clobber;        // an output file that exists fails its input
    ProgressBar* progress;  // null when no progress line is drawn
    Console* notices;       // for what the scanner and the decoders say; null when quiet
    bool verbose;           // every decoder line, dated by its frame
    bool strict;            // a stream with damaged frames fails
    bool check_crc;         // a protected frame whose CRC word fails is damaged and muted
    OutputRange range;      // of each stream's output
    mpa_host::SampleFormat samples;  // what the output holds
    mpa_host::Dither dither;         // for the integer samples
    mpa_host::Rounding rounding;     // of 16-bit samples
    GainRequest gain;       // --gain and --replay-gain, applied to the floats decoded
    mpeg_audio::Channels channels = mpeg_audio::Channels::as_stream;  // of the output
};

// The samples the decoders give for the output's: 16 bits as the library makes them, floats
// for the rest, for dithered 16 bits and for any gain.
mpa_host::SampleFormat decoded_samples(const JobContext& context);

// The library's options for the job's stream: trimming, add-on image and the decoded samples;
// where its lines go is the caller's.
mpeg_audio::Options stream_options(const JobContext& context);

// The library's diagnostics as mpadec shows them: the reader's notes as its own lines about
// the input, the decoders' behind the input's name (those --verbose asks for, or those about
// damage); none when the context is quiet.
mpeg_audio::DetailedDiagnosticFunction shown_diagnostics(const DecodeJob& job,
                                                         const JobContext& context);

// The factor the job's input, open as stream, is scaled by: where ReplayGain is asked for, its
// tags are read (those of a file; standard input cannot be read again for them) and the
// stream's LAME tag fills in what they lack. Call it outside the stream's callbacks.
float job_gain(const DecodeJob& job, const JobContext& context, mpeg_audio::Stream& stream);

// sink, which takes the output's sample format, behind what converts the decoded PCM to it,
// gain applied first.
std::unique_ptr<mpa_host::PcmSink> converted_for(std::unique_ptr<mpa_host::PcmSink> sink,
                                                 const mpa_host::PcmFormat& decoded,
                                                 const JobContext& context, float gain);

// The job's output for PCM of format, which decoded_samples gives, in the output's sample
// format, counted on the progress line when one is drawn. expected_frames, where known before
// decoding, lets a WAV file that will pass 4 GiB be written as RF64.
// gain is job_gain's.
std::unique_ptr<mpa_host::PcmSink> open_job_sink(const DecodeJob& job, const JobContext& context,
                                                 const mpa_host::PcmFormat& format, float gain,
                                                 std::optional<std::uint64_t> expected_frames = {});

// How an input that did not fail went.
enum class JobOutcome {
    decoded,
    damaged,  // decoded, with damaged frames
};

// Throws HostError saying what failed and why.
JobOutcome run_decode_job(const DecodeJob& job, const JobContext& context);

// What run_decode_job says about the job's input, and the failure --strict makes of damage,
// without writing its output: for an output written another way.
void report_decoder_lines(const DecodeJob& job, const JobContext& context);
