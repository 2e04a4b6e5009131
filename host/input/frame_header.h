// The host's own reading of an MPEG audio frame header: enough to find and time frames.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace mpa_host {

enum class MpegVersion { mpeg1, mpeg2, mpeg25 };

struct FrameHeader {
    MpegVersion version{};
    int layer = 0;  // 1, 2 or 3
    int bitrate_kbps = 0;
    int sample_rate = 0;
    bool padding = false;
    bool crc = false;  // a CRC word follows the header
    int mode = 0;      // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int channels = 0;
    int frame_length = 0;  // bytes, header included
    int samples_per_frame = 0;
    // Bitrate index 0: the length was measured to the next header, and the bit rate is the
    // one the length without padding gives, rounded to kbit/s.
    bool free_format = false;
};

constexpr int FRAME_HEADER_SIZE = 4;

// Parses the first four bytes of a frame. Refuses anything that is not a usable header: no
// sync, a reserved version, layer or sampling rate, or bitrate index 15. A free-format header
// (bitrate index 0), whose length no header states, is taken only with the length measured for
// it, padding included.
std::optional<FrameHeader>
parse_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes,
                   int free_format_length = 0);

// The four header bytes as one word, the first most significant.
std::uint32_t header_word(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes);

// Frames that can follow one another in one stream.
bool same_stream(const FrameHeader& a, const FrameHeader& b);

// Frames of one stream whose PCM has one format: the same sampling rate and channel count.
bool same_format(const FrameHeader& a, const FrameHeader& b);

}  // namespace mpa_host
