/*
 * Turns four header bytes into a FrameHeader and compares such headers. The usability check on the
 * packed word comes first, because the field decoding after it indexes tables without bounds
 * checks. Frame length is then computed from the bit rate, or, for free format, the bit rate is
 * worked back from the length the caller measured.
 */
#include "frame_header.h"

#include "free_format.h"

namespace mpa_host {

namespace {

// Rows are layer minus one, columns the bitrate index in kbit/s. Column 0 is free format, which
// returns before any lookup.
constexpr int bitrates_mpeg1[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
// MPEG-2 and MPEG-2.5 share their bit rates; Layers II and III share theirs.
constexpr int bitrates_lsf[2][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
constexpr int sample_rates_mpeg1[3] = {44100, 48000, 32000};

// Everything but the bit rate and the length.
FrameHeader parse_fields(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes)
{
    const int version_code = (bytes[1] >> 3) & 0x3;
    const int layer_code = (bytes[1] >> 1) & 0x3;
    const int sampling_code = (bytes[2] >> 2) & 0x3;

    FrameHeader header{};
    header.version = version_code == 3   ? MpegVersion::mpeg1
                     : version_code == 2 ? MpegVersion::mpeg2
                                         : MpegVersion::mpeg25;
    header.layer = 4 - layer_code;
    const int divisor = header.version == MpegVersion::mpeg1   ? 1
                        : header.version == MpegVersion::mpeg2 ? 2
                                                               : 4;
    // Lower versions halve and quarter the MPEG-1 rates: 44100 gives 22050, then 11025. Sampling
    // code 3 would read past the table, so callers must have refused it.
    header.sample_rate = sample_rates_mpeg1[sampling_code] / divisor;
    header.padding = (bytes[2] >> 1) & 0x1;
    header.crc = (bytes[1] & 0x1) == 0;
    header.mode = bytes[3] >> 6;
    header.channels = header.mode == 3 ? 1 : 2;
    const bool lsf = header.version != MpegVersion::mpeg1;
    header.samples_per_frame = header.layer == 1 ? 384 : header.layer == 3 && lsf ? 576 : 1152;
    return header;
}

// Bytes per kbit/s of a frame without padding: Layer I counts in slots of four bytes.
int bytes_per_kbps_times_hz(const FrameHeader& header)
{
    return header.samples_per_frame * 1000 / 8;
}

}  // namespace

std::optional<FrameHeader>
parse_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes, int free_format_length)
{
    const std::uint32_t word = header_word(bytes);
    if (!is_usable_header(word) || (is_free_format(word) && free_format_length <= 0))
        return std::nullopt;
    FrameHeader header = parse_fields(bytes);
    if (is_free_format(word)) {
        header.free_format = true;
        header.frame_length = free_format_length;
        const int per_kbps = bytes_per_kbps_times_hz(header);
        const int unpadded = free_format_length - padding_bytes(word);
        // Adding half the divisor rounds to the nearest: 417 bytes at 44100 Hz in MPEG-1 Layer III
        // gives 18461700 / 144000, so 128 kbit/s. The product is widened because long frames could
        // overflow an int.
        header.bitrate_kbps = static_cast<int>(
            (static_cast<long long>(unpadded) * header.sample_rate + per_kbps / 2) / per_kbps);
        return header;
    }
    const int bitrate_index = bytes[2] >> 4;
    const bool lsf = header.version != MpegVersion::mpeg1;
    header.bitrate_kbps = lsf ? bitrates_lsf[header.layer == 1 ? 0 : 1][bitrate_index]
                              : bitrates_mpeg1[header.layer - 1][bitrate_index];
    // Layer I's length is a whole number of slots.
    const int slot = header.layer == 1 ? 4 : 1;
    header.frame_length =
        (bytes_per_kbps_times_hz(header) * header.bitrate_kbps / header.sample_rate / slot +
         (header.padding ? 1 : 0)) *
        slot;
    return header;
}

std::uint32_t header_word(std::span<const std::uint8_t, FRAME_HEADER_SIZE> bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Bit rate, padding, mode and channel count may differ from frame to frame.
bool same_stream(const FrameHeader& a, const FrameHeader& b)
{
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate;
}

bool same_format(const FrameHeader& a, const FrameHeader& b)
{
    return same_stream(a, b) && a.channels == b.channels;
}

}  // namespace mpa_host
