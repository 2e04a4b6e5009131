// The part of each stream's output that --start, --length and --end ask for, in the output's
// sample frames (after gapless trimming, when it trims).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "time_point.h"

struct TimeArgument {
    std::string option;  // "--start"
    std::string text;    // as given
    TimePoint at;
};

struct OutputRange {
    std::optional<TimeArgument> start;
    std::optional<TimeArgument> length;
    std::optional<TimeArgument> end;

    bool whole() const { return !start && !length && !end; }
};

// Sample frames from first up to end, or to the stream's end.
struct FrameSpan {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> end;
};

// Throws HostError where the range holds no sample frame at this sampling rate.
FrameSpan frames_of(const OutputRange& range, int sample_rate);

// The error for a start at or past the end of a stream of `frames` sample frames.
std::string start_past_the_end(const OutputRange& range, std::uint64_t frames, int sample_rate);
