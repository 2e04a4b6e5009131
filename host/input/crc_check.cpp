/*
 * Checks a frame's CRC word, or computes the one it should carry, from the header word and the
 * bytes after the header.
 */
#include "crc_check.h"

#include "frame_crc.h"
#include "frame_header.h"

namespace mpa_host {

namespace {

constexpr std::size_t CRC_WORD_END = FRAME_HEADER_SIZE + 2;

}  // namespace

bool crc_holds(std::span<const std::uint8_t> frame)
{
    // A set lowest bit in the second byte marks a frame without a CRC word, so nothing can fail.
    if (frame.size() < FRAME_HEADER_SIZE || (frame[1] & 0x1) != 0)
        return true;
    return frame.size() >= CRC_WORD_END &&
           frame_crc_holds(header_word(frame.first<FRAME_HEADER_SIZE>()),
                           frame.data() + FRAME_HEADER_SIZE,
                           static_cast<std::int32_t>(frame.size() - FRAME_HEADER_SIZE));
}

std::optional<std::uint16_t> crc_word(std::span<const std::uint8_t> frame)
{
    if (frame.size() < CRC_WORD_END)
        return std::nullopt;
    const std::int32_t crc =
        frame_crc(header_word(frame.first<FRAME_HEADER_SIZE>()), frame.data() + FRAME_HEADER_SIZE,
                  static_cast<std::int32_t>(frame.size() - FRAME_HEADER_SIZE));
    // Must come before the cast, which would turn -1 into 65535, a possible CRC.
    if (crc < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(crc);
}

}  // namespace mpa_host
