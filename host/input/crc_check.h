// The CRC check of a whole frame (its header first), over the engine's plain CRC function.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace mpa_host {

// Whether a frame's CRC word is the one its protected bits give; a frame without a CRC word
// (protection bit 1) has nothing to fail.
bool crc_holds(std::span<const std::uint8_t> frame);

// The CRC word that a protected frame's bits give, or nothing where the frame is too short to
// hold them or its header is not usable.
std::optional<std::uint16_t> crc_word(std::span<const std::uint8_t> frame);

}  // namespace mpa_host
