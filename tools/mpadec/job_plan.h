// Which input decodes to which output in which format, worked out before anything is decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"
#include "pcm_file_sink.h"
#include "usage_error.h"

// The name that stands for standard input or standard output.
constexpr const char* STANDARD_STREAM = "-";

struct DecodeJob {
    std::string input;   // a path, or "-" for standard input
    std::string output;  // a path, or "-" for standard output
    PcmFileFormat format;
};

// PCM is not written to a terminal: output_is_terminal says whether standard output is one.
std::vector<DecodeJob> plan_jobs(const Options& options, bool output_is_terminal);

// The bytes of all inputs, for the progress line; 0 when standard input is one of them.
std::uint64_t total_input_size(const std::vector<DecodeJob>& jobs);

// How messages name an input, and an output.
std::string input_name(const std::string& input);
std::string output_name(const std::string& output);

// A line of mpadec's about an input: "mpadec: NAME: what".
std::string about_input(const std::string& input, const std::string& what);
