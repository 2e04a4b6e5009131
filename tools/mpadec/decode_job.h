// Decodes one input to its output: the input's bytes, the library's stream, the output file.
#pragma once

#include <filesystem>
#include <memory>

#include "console.h"
#include "job_plan.h"
#include "output_range.h"
#include "progress_bar.h"

struct JobContext {
    std::filesystem::path addon;  // the add-on image
    int standard_output;    // the real one, for the output "-"
    bool gapless;
    bool no_clobber;        // an output file that exists fails its input
    ProgressBar* progress;  // null when no progress line is drawn
    Console* notices;       // for what the scanner and the decoders say; null when quiet
    bool verbose;           // every decoder line, dated by its frame
    bool strict;            // a stream with damaged frames fails
    OutputRange range;      // of each stream's output
};

// The job's output for PCM of format, counted on the progress line when one is drawn.
std::unique_ptr<PcmSink> open_job_sink(const DecodeJob& job, const JobContext& context,
                                       const PcmFormat& format);

// Throws HostError saying what failed and why.
void run_decode_job(const DecodeJob& job, const JobContext& context);

// What run_decode_job says about the job's input, and the failure --strict makes of damage,
// without writing its output: for an output written another way.
void report_decoder_lines(const DecodeJob& job, const JobContext& context);
