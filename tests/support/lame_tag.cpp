/*
 * Overwrites the peak and gain fields of a LAME tag in place, then renews the checksum that covers
 * them. The offsets are fixed and unchecked, so the stream must begin with the header frame and
 * hold at least 192 bytes.
 */
#include "lame_tag.h"

#include <cstddef>

using namespace mpa_host;

namespace {

// The LAME tag's fields lie after the 9 bytes of the encoder's name, and its checksum covers
// the frame before the checksum.
constexpr std::size_t LAME_AT = 156;
constexpr std::size_t PEAK_AT = LAME_AT + 11;
constexpr std::size_t TRACK_GAIN_AT = LAME_AT + 15;
constexpr std::size_t ALBUM_GAIN_AT = LAME_AT + 17;
constexpr std::size_t CHECKSUM_AT = LAME_AT + 34;

std::uint16_t lame_checksum(const Bytes& bytes, std::size_t size)
{
    // Bitwise CRC that starts from zero and shifts each byte out lowest bit first.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

void put_big_endian(Bytes& bytes, std::size_t at, std::uint32_t value, int count)
{
    // With a count of 2, 0x1234 is stored as 0x12, 0x34.
    for (int i = 0; i < count; i++)
        bytes[at + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

}  // namespace

void write_lame_replay_gain(Bytes& stream, std::uint32_t peak, std::uint16_t track_field,
                            std::uint16_t album_field, bool checksum_holds)
{
    put_big_endian(stream, PEAK_AT, peak, 4);
    put_big_endian(stream, TRACK_GAIN_AT, track_field, 2);
    put_big_endian(stream, ALBUM_GAIN_AT, album_field, 2);
    // Must follow the three writes above, since the checksum covers their bytes.
    const std::uint16_t checksum = lame_checksum(stream, CHECKSUM_AT);
    // Flipping the lowest bit guarantees a mismatch.
    put_big_endian(stream, CHECKSUM_AT, checksum_holds ? checksum : checksum ^ 1u, 2);
}
