#include "vbr_header.h"

#include "byte_fields.h"

namespace mpa_host {

namespace {

constexpr std::size_t VBRI_OFFSET = 36;  // 32 bytes after the header, whatever the stream
constexpr std::size_t VBRI_SIZE = 26;    // up to the table, which is not needed here
constexpr std::size_t LAME_EXTENSION_SIZE = 36;
constexpr std::size_t LAME_PEAK_OFFSET = 11;
constexpr std::size_t LAME_TRACK_GAIN_OFFSET = 15;
constexpr std::size_t LAME_ALBUM_GAIN_OFFSET = 17;
constexpr std::size_t LAME_DELAYS_OFFSET = 21;
// LAME writes the peak in fixed point, full scale at 2^23.
constexpr double LAME_PEAK_FULL_SCALE = 8388608.0;
constexpr std::size_t LAME_CHECKSUM_OFFSET = 34;

constexpr std::uint32_t XING_FRAMES = 0x1;
constexpr std::uint32_t XING_BYTES = 0x2;
constexpr std::uint32_t XING_TOC = 0x4;
constexpr std::uint32_t XING_QUALITY = 0x8;
constexpr std::size_t XING_TOC_SIZE = 100;

// The Layer III side information follows the header and its CRC word.
std::size_t side_info_end(const FrameHeader& header)
{
    const bool mono = header.channels == 1;
    const std::size_t side_info =
        header.version == MpegVersion::mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return FRAME_HEADER_SIZE + (header.crc ? 2 : 0) + side_info;
}

// CRC-16 with the polynomial 0x8005, bits taken low first, as LAME checks its extension.
std::uint16_t lame_checksum(std::span<const std::uint8_t> bytes)
{
    std::uint16_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// A ReplayGain field of LAME's extension: 3 bits name it (1 track, 2 album), 3 say who set it,
// then a sign bit and the gain in tenths of a dB. A field named 0 is not set.
void take_gain(std::uint32_t field, LameReplayGain& gain)
{
    const std::uint32_t name = field >> 13;
    const double tenths = static_cast<double>(field & 0x1FF);
    const double db = ((field & 0x200) != 0 ? -tenths : tenths) / 10;
    if (name == 1)
        gain.track_gain_db = db;
    else if (name == 2)
        gain.album_gain_db = db;
}

struct LameExtension {
    GaplessInfo gapless;
    LameReplayGain replay_gain;
};

// LAME's extension sits right after the Xing fields; its checksum covers the frame up to the
// checksum itself, so a damaged frame does not pass off its delays as real.
std::optional<LameExtension> lame_extension(std::span<const std::uint8_t> frame, std::size_t at)
{
    if (frame.size() < at + LAME_EXTENSION_SIZE)
        return std::nullopt;
    const std::size_t checksum_at = at + LAME_CHECKSUM_OFFSET;
    if (lame_checksum(frame.first(checksum_at)) != big_endian(frame.subspan(checksum_at), 2))
        return std::nullopt;
    LameExtension found;
    // Two 12-bit numbers in three bytes.
    const std::uint32_t delays = big_endian(frame.subspan(at + LAME_DELAYS_OFFSET), 3);
    found.gapless = {static_cast<int>(delays >> 12), static_cast<int>(delays & 0xFFF)};
    // A peak of 0 is one LAME did not measure.
    if (const std::uint32_t peak = big_endian(frame.subspan(at + LAME_PEAK_OFFSET), 4); peak != 0)
        found.replay_gain.track_peak = peak / LAME_PEAK_FULL_SCALE;
    take_gain(big_endian(frame.subspan(at + LAME_TRACK_GAIN_OFFSET), 2), found.replay_gain);
    take_gain(big_endian(frame.subspan(at + LAME_ALBUM_GAIN_OFFSET), 2), found.replay_gain);
    return found;
}

std::optional<VbrFrame> xing(const FrameHeader& header, std::span<const std::uint8_t> frame)
{
    const std::size_t at = side_info_end(header);
    if (frame.size() < at + 8)
        return std::nullopt;
    const auto tag = frame.subspan(at);
    const bool is_xing = starts_with(tag, "Xing");
    if (!is_xing && !starts_with(tag, "Info"))
        return std::nullopt;

    const std::uint32_t flags = big_endian(tag.subspan(4), 4);
    std::size_t next_field = 8;
    // Where a field lies, when its flag says it is there.
    const auto field = [&](std::uint32_t flag, std::size_t size) -> std::optional<std::size_t> {
        if ((flags & flag) == 0)
            return std::nullopt;
        next_field += size;
        return next_field - size;
    };
    const auto number = [&](std::optional<std::size_t> offset) -> std::optional<std::uint32_t> {
        if (!offset || tag.size() < *offset + 4)
            return std::nullopt;
        return big_endian(tag.subspan(*offset), 4);
    };
    VbrFrame found{{is_xing ? VbrHeaderKind::xing : VbrHeaderKind::info, {}, {}}, {}, {}};
    found.header.frames = number(field(XING_FRAMES, 4));
    found.header.bytes = number(field(XING_BYTES, 4));
    field(XING_TOC, XING_TOC_SIZE);
    field(XING_QUALITY, 4);
    // LAME's extension follows the fields that are there.
    if (const auto lame = lame_extension(frame, at + next_field)) {
        found.gapless = lame->gapless;
        found.replay_gain = lame->replay_gain;
    }
    return found;
}

std::optional<VbrFrame> vbri(std::span<const std::uint8_t> frame)
{
    if (frame.size() < VBRI_OFFSET + VBRI_SIZE || !starts_with(frame.subspan(VBRI_OFFSET), "VBRI"))
        return std::nullopt;
    const auto tag = frame.subspan(VBRI_OFFSET);
    return VbrFrame{
        {VbrHeaderKind::vbri, big_endian(tag.subspan(14), 4), big_endian(tag.subspan(10), 4)},
        {},
        {}};
}

}  // namespace

std::optional<VbrFrame> read_vbr_frame(const FrameHeader& header,
                                       std::span<const std::uint8_t> frame)
{
    if (header.layer != 3)
        return std::nullopt;
    if (auto found = xing(header, frame))
        return found;
    return vbri(frame);
}

}  // namespace mpa_host
