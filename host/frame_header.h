// The host's own reading of an MPEG audio frame header: enough to find and time frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

enum class MpegVersion { mpeg1, mpeg2, mpeg25 };

struct FrameHeader {
    MpegVersion version;
    int layer;  // 1, 2 or 3
    int bitrate_kbps;
    int sample_rate;
    bool padding;
    int channels;
    int frame_length;  // bytes, header included
    int samples_per_frame;
};

constexpr int FRAME_HEADER_SIZE = 4;

// Parses the first four bytes of a frame. Refuses anything that is not a usable header:
// no sync, a reserved version, layer or sampling rate, free format or bitrate index 15.
std::optional<FrameHeader> parse_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes);

// Frames that can follow one another in one stream.
bool same_stream(const FrameHeader& a, const FrameHeader& b);
