/*
 * Builds the bytes that stand before the PCM data in a WAV file. wav_header calls header_with
 * twice: first with blank sizes, to learn the header's length, then with the real ones, which
 * depend on that length. This works because the length follows from the format and layout alone,
 * never from the sizes, which also lets a caller overwrite an earlier header in place.
 */
#include "wav_header.h"

#include <string_view>

using namespace mpa_host;

namespace {

// riffSize, dataSize and sampleCount in 64 bits, then an empty table of other chunks' sizes.
constexpr std::uint32_t DS64_SIZE = 28;

class HeaderBytes {
public:
    void text(std::string_view four) { bytes.insert(bytes.end(), four.begin(), four.end()); }
    // Writes the low count bytes, least significant first, and drops the rest: 44100 in 4 bytes is
    // 44 AC 00 00 in hex.
    void le(std::uint64_t value, int count)
    {
        for (int i = 0; i < count; i++)
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::vector<std::uint8_t> bytes;
};

void format_chunk(HeaderBytes& out, const PcmFormat& format)
{
    const auto channels = static_cast<std::uint32_t>(format.channels);
    const auto rate = static_cast<std::uint32_t>(format.frame_rate);
    const auto block_align = static_cast<std::uint32_t>(frame_bytes(format));
    const auto bits = static_cast<std::uint32_t>(8 * sample_bytes(format.samples));
    const bool is_float = format.samples == SampleFormat::float32;
    out.text("fmt ");
    // The chunk's size leaves out its own 8 bytes of name and size; the float form's 18 takes in
    // the 2 bytes of cbSize.
    out.le(is_float ? 18 : 16, 4);
    out.le(is_float ? WAV_FORMAT_IEEE_FLOAT : WAV_FORMAT_PCM, 2);
    out.le(channels, 2);
    out.le(rate, 4);
    out.le(rate * block_align, 4);  // bytes per second
    out.le(block_align, 2);
    out.le(bits, 2);
    if (is_float)
        out.le(0, 2);  // cbSize: nothing follows
}

struct Sizes {
    std::uint64_t riff = 0;
    std::uint64_t data = 0;
    std::uint64_t frames = 0;
    bool in_32_bits = false;  // else the 32-bit fields are marked unknown
};

std::vector<std::uint8_t> header_with(const PcmFormat& format, WavLayout layout, const Sizes& sizes)
{
    // The RIFF, fact and data sizes all go through this, so they are either all real or all marked
    // unknown.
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
        // These three go in unmarked, in the order and widths that DS64_SIZE adds up: 8 + 8 + 8,
        // and 4 for the table's count.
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
    // A 44-byte header with 5 bytes of data gives 36 + 5 + 1 = 42. The data chunk's own size stays
    // 5, without the pad.
    return header_bytes - 8 + data_bytes + (data_bytes & 1);
}

std::vector<std::uint8_t> wav_header(const PcmFormat& format, WavLayout layout,
                                     std::optional<std::uint64_t> data_bytes,
                                     std::uint64_t size_limit)
{
    const std::uint64_t header_bytes = header_with(format, layout, {}).size();
    Sizes sizes;
    // A length of 0 is not the same as none: in the RIFF layout the first is written as a real 0,
    // the second as unknown.
    sizes.data = data_bytes.value_or(0);
    // The largest of the three sizes, so comparing it alone with size_limit covers the data and
    // frame counts too.
    sizes.riff = riff_chunk_size(header_bytes, sizes.data);
    sizes.frames = sizes.data / frame_bytes(format);
    // RF64 always marks them, its ds64 chunk holding the sizes.
    sizes.in_32_bits = layout == WavLayout::riff && data_bytes && sizes.riff <= size_limit;
    return header_with(format, layout, sizes);
}
