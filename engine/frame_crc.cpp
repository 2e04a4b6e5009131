#include "frame_crc.h"

#include <array>

#include "layer2_alloc.h"

namespace {

constexpr uint32_t POLYNOMIAL = 0x8005;
constexpr int CRC_WORD_BYTES = 2;

uint32_t field(uint32_t header, int shift, int width)
{
    return (header >> shift) & ((1u << width) - 1);
}

// Reads the body's bits after the CRC word, most significant first; past the end, zeros.
struct ProtectedBits {
    const unsigned char* body;
    int32_t size;
    int32_t position = CRC_WORD_BYTES * 8;

    // At most 16 bits, which lie within three bytes: read at once where the body holds them.
    uint32_t read(int count)
    {
        if (count > 0 && position + 24 <= size * 8) {
            const unsigned char* at = body + (position >> 3);
            const uint32_t window = static_cast<uint32_t>(at[0]) << 16 | at[1] << 8 | at[2];
            const uint32_t value = window << (position & 7) << 8 >> (32 - count);
            position += count;
            return value;
        }
        uint32_t value = 0;
        for (int i = 0; i < count; i++, position++) {
            const int bit =
                position < size * 8 ? (body[position >> 3] >> (7 - (position & 7))) & 1 : 0;
            value = value << 1 | static_cast<uint32_t>(bit);
        }
        return value;
    }
};

// The joint-stereo bound in subbands, for a frame of limit subbands.
int joint_bound(uint32_t header, int limit)
{
    const bool joint = field(header, 6, 2) == 1;
    const int bound = joint ? 4 * static_cast<int>(field(header, 4, 2)) + 4 : limit;
    return bound < limit ? bound : limit;
}

int32_t layer1_bits(uint32_t header, int channels)
{
    const int bound = joint_bound(header, 32);
    return 4 * (channels == 2 ? 2 * bound + (32 - bound) : 32);
}

// Layer II protects the allocation and the scfsi of every allocated subband and channel, so
// its length depends on the allocation read.
int32_t layer2_bits(uint32_t header, int channels, const unsigned char* body, int32_t body_size)
{
    const int lsf = field(header, 19, 2) != 3;
    const AllocTable table =
        II_alloc_table(lsf, static_cast<int>(field(header, 10, 2)), channels,
                       static_cast<int>(field(header, 12, 4)),
                       body_size + 4 - static_cast<int32_t>(field(header, 9, 1)));
    const int bound = joint_bound(header, table.sblimit);
    ProtectedBits bits{body, body_size};
    int allocated = 0;
    const AllocEntry* entry = table.entries;
    for (int sb = 0; sb < table.sblimit; sb++) {
        const int nbal = entry->bits;
        if (sb < bound) {
            for (int ch = 0; ch < channels; ch++)
                allocated += bits.read(nbal) != 0;
        } else if (bits.read(nbal) != 0) {
            allocated += channels;
        }
        entry += 1 << nbal;
    }
    return bits.position - CRC_WORD_BYTES * 8 + 2 * allocated;
}

int32_t layer3_bits(uint32_t header, int channels)
{
    const bool lsf = field(header, 19, 2) != 3;
    const int bytes = lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
    return 8 * bytes;
}

uint32_t crc_step(uint32_t crc, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; i--) {
        const uint32_t top = (crc >> 15) ^ ((value >> i) & 1);
        crc = (crc << 1) & 0xFFFF;
        if (top)
            crc ^= POLYNOMIAL;
    }
    return crc;
}

// What a byte does to the register, by the byte that meets its top: crc_step of 8 bits at
// once, for the whole bytes of the protected bits.
constexpr std::array<uint16_t, 256> byte_steps = [] {
    std::array<uint16_t, 256> steps{};
    for (uint32_t byte = 0; byte < 256; byte++) {
        uint32_t crc = byte << 8;
        for (int i = 0; i < 8; i++)
            crc = (crc << 1 ^ (crc & 0x8000 ? POLYNOMIAL : 0)) & 0xFFFF;
        steps[byte] = static_cast<uint16_t>(crc);
    }
    return steps;
}();

uint32_t crc_byte(uint32_t crc, uint32_t byte)
{
    return (crc << 8 & 0xFFFF) ^ byte_steps[(crc >> 8 ^ byte) & 0xFF];
}

}  // namespace

int32_t frame_crc(uint32_t header, const unsigned char* body, int32_t body_size)
{
    const uint32_t layer_code = field(header, 17, 2);
    if (field(header, 21, 11) != 0x7FF || field(header, 19, 2) == 1 || layer_code == 0 ||
        field(header, 10, 2) == 3 || field(header, 12, 4) == 15)
        return -1;
    const int channels = field(header, 6, 2) == 3 ? 1 : 2;
    const int layer = 4 - static_cast<int>(layer_code);
    const int32_t protected_bits = layer == 1   ? layer1_bits(header, channels)
                                   : layer == 2 ? layer2_bits(header, channels, body, body_size)
                                                : layer3_bits(header, channels);
    ProtectedBits bits{body, body_size};
    if (bits.position + protected_bits > body_size * 8)
        return -1;
    uint32_t crc = crc_byte(crc_byte(0xFFFF, field(header, 8, 8)), field(header, 0, 8));
    // The protected bits start at a byte, after the CRC word.
    const int32_t whole_bytes = protected_bits / 8;
    for (int32_t i = 0; i < whole_bytes; i++)
        crc = crc_byte(crc, body[CRC_WORD_BYTES + i]);
    bits.position += 8 * whole_bytes;
    const int tail = static_cast<int>(protected_bits % 8);
    return static_cast<int32_t>(crc_step(crc, bits.read(tail), tail));
}

bool frame_crc_holds(uint32_t header, const unsigned char* body, int32_t body_size)
{
    const int32_t crc = frame_crc(header, body, body_size);
    return crc >= 0 && crc == (body[0] << 8 | body[1]);
}
