// A place in a stream's output given on the command line, as sox writes times: seconds
// ("1.5"), m:ss.fff or h:mm:ss.fff ("1:02.5"), or a count of sample frames with the suffix s
// ("44100s"). Seconds become sample frames at the stream's sampling rate, to the nearest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TimePoint {
public:
    // Nothing for text that is not such a time (a negative one among them).
    static std::optional<TimePoint> parse(const std::string& text);

    std::uint64_t sample_frames(int sample_rate) const;
    // Both are counts of sample frames, or both times: they compare without a sampling rate.
    bool same_unit(const TimePoint& other) const { return in_frames == other.in_frames; }

private:
    TimePoint(std::uint64_t count, int decimals, bool in_frames)
        : count(count),
          decimals(decimals),
          in_frames(in_frames)
    {
    }
    // Sample frames, or seconds as count / 10^decimals.
    std::uint64_t count;
    int decimals;
    bool in_frames;
};
