#include "wav_sink.h"

#include <array>
#include <limits>
#include <utility>

#include "kept_prefix.h"

namespace {

constexpr std::size_t HEADER_SIZE = 44;
constexpr std::uint64_t RIFF_SIZE_OFFSET = 4;
constexpr std::uint64_t DATA_SIZE_OFFSET = 40;
// The RIFF size field counts everything after itself.
constexpr std::uint32_t RIFF_OVERHEAD = HEADER_SIZE - 8;
constexpr std::uint64_t MAX_DATA_SIZE = std::numeric_limits<std::uint32_t>::max() - RIFF_OVERHEAD;
// What streaming writers put in both size fields when the length is not known, and what
// readers take as "up to the end of the data".
constexpr std::uint32_t UNKNOWN_SIZE = 0xFFFFFFFF;

void put_le(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, 4> le32(std::uint32_t value)
{
    std::array<std::uint8_t, 4> bytes;
    put_le(bytes.data(), value, 4);
    return bytes;
}

}  // namespace

WavSink::WavSink(OutputFile output, const PcmFormat& format, Clock::duration header_interval)
    : file(std::move(output)),
      format(format),
      header_interval(header_interval),
      next_header_update(Clock::now() + header_interval)
{
    const auto channels = static_cast<std::uint32_t>(format.channels);
    const auto rate = static_cast<std::uint32_t>(format.frame_rate);
    const std::uint32_t block_align = channels * 2;
    // Sizes stay 0 until they can be patched, so a file ended before then reads as empty,
    // not as garbage.
    const std::uint32_t size = file.seekable() ? 0 : UNKNOWN_SIZE;

    std::array<std::uint8_t, HEADER_SIZE> header{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V',
                                                 'E', 'f', 'm', 't', ' '};
    put_le(&header[RIFF_SIZE_OFFSET], size, 4);
    put_le(&header[16], 16, 4);  // fmt chunk size
    put_le(&header[20], 1, 2);   // PCM
    put_le(&header[22], channels, 2);
    put_le(&header[24], rate, 4);
    put_le(&header[28], rate * block_align, 4);
    put_le(&header[32], block_align, 2);
    put_le(&header[34], 16, 2);  // bits per sample
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    put_le(&header[DATA_SIZE_OFFSET], size, 4);
    file.write(header);
}

void WavSink::write(std::span<const std::uint8_t> pcm)
{
    try {
        file.write(pcm);
        data_size += pcm.size();
        if (file.seekable() && Clock::now() >= next_header_update) {
            file.flush();
            write_sizes(data_size);
            next_header_update = Clock::now() + header_interval;
        }
    } catch (const OutputError& failure) {
        keep_what_was_written(failure);
    }
}

void WavSink::finish()
{
    try {
        file.flush();
        if (file.seekable())
            write_sizes(data_size);
    } catch (const OutputError& failure) {
        keep_what_was_written(failure);
    }
    file.close();
}

void WavSink::write_sizes(std::uint64_t data_bytes)
{
    // Past what the fields can hold the sizes say "unknown", as on a pipe.
    const bool fits = data_bytes <= MAX_DATA_SIZE;
    const auto data = fits ? static_cast<std::uint32_t>(data_bytes) : UNKNOWN_SIZE;
    file.overwrite(RIFF_SIZE_OFFSET, le32(fits ? RIFF_OVERHEAD + data : UNKNOWN_SIZE));
    file.overwrite(DATA_SIZE_OFFSET, le32(data));
}

void WavSink::keep_what_was_written(const OutputError& failure)
{
    keep_written_prefix(file, failure, format, HEADER_SIZE,
                        [this](std::uint64_t pcm_bytes) { write_sizes(pcm_bytes); });
}
