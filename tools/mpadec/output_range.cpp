/*
 * Turns the time arguments of a range into sample frame numbers at one sampling rate, and words
 * the errors with each option as it was typed. The result depends on the rate, so it must be
 * worked out again for a stream of another rate.
 */
#include "output_range.h"

#include <cstdio>

#include "host_error.h"

using namespace mpa_host;

namespace {

std::string named(const TimeArgument& argument)
{
    return argument.option + " " + argument.text;
}

}  // namespace

FrameSpan frames_of(const OutputRange& range, int sample_rate)
{
    FrameSpan span;
    if (range.start)
        span.first = range.start->at.sample_frames(sample_rate);
    if (range.length)
        span.end = span.first + range.length->at.sample_frames(sample_rate);
    if (range.end) {
        span.end = range.end->at.sample_frames(sample_rate);
        if (*span.end <= span.first)
            throw HostError(named(*range.end) + " does not lie after " +
                            (range.start ? named(*range.start) : "the start") + " at " +
                            std::to_string(sample_rate) + " Hz");
    }
    // An end given as such was checked above, so only a length gets here, one that converts to 0
    // frames; range.length is therefore set.
    if (span.end && *span.end <= span.first)
        throw HostError(named(*range.length) + " holds no sample frame at " +
                        std::to_string(sample_rate) + " Hz");
    return span;
}

std::string start_past_the_end(const OutputRange& range, std::uint64_t frames, int sample_rate)
{
    char length[48];
    std::snprintf(length, sizeof length, "%.3f s", static_cast<double>(frames) / sample_rate);
    return named(*range.start) + " lies past the end of the stream, which is " + length + " (" +
           std::to_string(frames) + " sample frames) long";
}
