#include "wav_header.h"

#include <array>
#include <span>
#include <string_view>

namespace {

// 16-bit PCM is written as the plain format every reader knows. Wider PCM takes
// WAVE_FORMAT_EXTENSIBLE, which Windows' rules ask for above 16 bits and which the readers in
// use (Windows, libsndfile, browsers, Python's wave since 3.12) take, and which other writers
// (sox, ffmpeg) use there too. Floats take WAVE_FORMAT_IEEE_FLOAT, with the cbSize of 0 and
// the fact chunk that a format other than plain PCM needs: readers know it at least as well
// as the extensible form of it, and a 32-bit float fills its container, so nothing asks for
// more.
constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_IEEE_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM: PCM's format tag, then the GUID's fixed tail.
constexpr std::array<std::uint8_t, 16> SUBTYPE_PCM{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t SPEAKER_FRONT_CENTER = 0x4;
constexpr std::uint32_t SPEAKERS_FRONT_LEFT_RIGHT = 0x3;
// riffSize, dataSize and sampleCount in 64 bits, then an empty table of other chunks' sizes.
constexpr std::uint32_t DS64_SIZE = 28;

class HeaderBytes {
public:
    void text(std::string_view four) { bytes.insert(bytes.end(), four.begin(), four.end()); }
    void le(std::uint64_t value, int count)
    {
        for (int i = 0; i < count; i++)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void raw(std::span<const std::uint8_t> more) { bytes.insert(bytes.end(), more.begin(), more.end()); }
    std::vector<std::uint8_t> bytes;
};

void format_chunk(HeaderBytes& out, const PcmFormat& format)
{
    const auto channels = static_cast<std::uint32_t>(format.channels);
    const auto rate = static_cast<std::uint32_t>(format.frame_rate);
    const auto block_align = static_cast<std::uint32_t>(frame_bytes(format));
    const auto bits = static_cast<std::uint32_t>(8 * sample_bytes(format.samples));
    const bool extensible =
        format.samples == SampleFormat::int24 || format.samples == SampleFormat::int32;
    const bool is_float = format.samples == SampleFormat::float32;
    out.text("fmt ");
    out.le(extensible ? 40 : is_float ? 18 : 16, 4);
    out.le(extensible ? FORMAT_EXTENSIBLE : is_float ? FORMAT_IEEE_FLOAT : FORMAT_PCM, 2);
    out.le(channels, 2);
    out.le(rate, 4);
    out.le(rate * block_align, 4);  // bytes per second
    out.le(block_align, 2);
    out.le(bits, 2);
    if (is_float)
        out.le(0, 2);  // cbSize: nothing follows
    if (extensible) {
        out.le(22, 2);    // cbSize: what follows
        out.le(bits, 2);  // valid bits: all of the container
        out.le(channels == 1 ? SPEAKER_FRONT_CENTER : SPEAKERS_FRONT_LEFT_RIGHT, 4);
        out.raw(SUBTYPE_PCM);
    }
}

struct Sizes {
    std::uint64_t riff = 0;
    std::uint64_t data = 0;
    std::uint64_t frames = 0;
    bool in_32_bits = false;  // else the 32-bit fields are marked unknown
};

std::vector<std::uint8_t> header_with(const PcmFormat& format, WavLayout layout, const Sizes& sizes)
{
    const auto field = [&](std::uint64_t value) {
        return sizes.in_32_bits ? value : UNKNOWN_WAV_SIZE;
    };
    HeaderBytes out;
    out.text(layout == WavLayout::rf64 ? "RF64" : "RIFF");
    out.le(field(sizes.riff), 4);
    out.text("WAVE");
    if (layout == WavLayout::rf64) {
        out.text("ds64");
        out.le(DS64_SIZE, 4);
        // The full values go here even though the 32-bit fields then hold UNKNOWN_WAV_SIZE.
        out.le(sizes.riff, 8);
        out.le(sizes.data, 8);
        out.le(sizes.frames, 8);
        out.le(0, 4);
    }
    format_chunk(out, format);
    if (format.samples == SampleFormat::float32) {
        out.text("fact");
        out.le(4, 4);
        out.le(field(sizes.frames), 4);  // sample frames
    }
    out.text("data");
    out.le(field(sizes.data), 4);
    return out.bytes;
}

}  // namespace

std::uint64_t riff_chunk_size(std::uint64_t header_bytes, std::uint64_t data_bytes)
{
    // For a 44-byte header and 5 data bytes: 44 - 8 + 5 + 1 = 42.
    return header_bytes - 8 + data_bytes + (data_bytes & 1);
}

std::vector<std::uint8_t> wav_header(const PcmFormat& format, WavLayout layout,
                                     std::optional<std::uint64_t> data_bytes,
                                     std::uint64_t size_limit)
{
    const std::uint64_t header_bytes = header_with(format, layout, {}).size();
    Sizes sizes;
    // Without a length this counts as 0, but in_32_bits stays false, so the 32-bit fields say
    // unknown, not empty.
    sizes.data = data_bytes.value_or(0);
    sizes.riff = riff_chunk_size(header_bytes, sizes.data);
    sizes.frames = sizes.data / frame_bytes(format);
    // RF64 always marks them, its ds64 chunk holding the sizes.
    sizes.in_32_bits = layout == WavLayout::riff && data_bytes && sizes.riff <= size_limit;
    return header_with(format, layout, sizes);
}
