#include "frame_crc.h"

#include "layer2_alloc.h"

namespace {

constexpr uint32_t POLYNOMIAL = 0x8005;
constexpr int CRC_WORD_BYTES = 2;

uint32_t field(uint32_t header, int shift, int width)
{
    return (header >> shift) & ((1u << width) - 1);
}

// Reads the body's bits after the CRC word, most significant first; past the end it reads
// zeros and says so.
struct ProtectedBits {
    const unsigned char* body;
    int32_t size;
    int32_t position = CRC_WORD_BYTES * 8;

    bool past_end() const { return position > size * 8; }
    uint32_t read(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; i++, position++) {
            const int bit = position < size * 8 ? (body[position >> 3] >> (7 - (position & 7))) & 1
                                                : 0;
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
    const AllocTable table = II_alloc_table(lsf, static_cast<int>(field(header, 10, 2)), channels,
                                            static_cast<int>(field(header, 12, 4)));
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
    uint32_t crc = crc_step(0xFFFF, field(header, 0, 16), 16);
    for (int32_t left = protected_bits; left > 0; left -= 16) {
        const int count = left < 16 ? static_cast<int>(left) : 16;
        crc = crc_step(crc, bits.read(count), count);
    }
    return static_cast<int32_t>(crc);
}

bool frame_crc_holds(uint32_t header, const unsigned char* body, int32_t body_size)
{
    const int32_t crc = frame_crc(header, body, body_size);
    return crc >= 0 && crc == (body[0] << 8 | body[1]);
}
