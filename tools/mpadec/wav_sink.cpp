#include "wav_sink.h"

#include <array>
#include <utility>

#include "kept_prefix.h"

using namespace mpa_host;

namespace {

// RF64 where the output can seek and the data is known to pass what the RIFF layout holds;
// a pipe's header cannot be patched, so there the sizes stay unknown as in any RIFF file.
WavLayout layout_for(const OutputFile& file, const PcmFormat& format, const WavSettings& settings)
{
    if (!file.seekable() || !settings.expected_frames)
        return WavLayout::riff;
    const std::uint64_t data = *settings.expected_frames * frame_bytes(format);
    const std::uint64_t header = wav_header(format, WavLayout::riff, 0).size();
    return riff_chunk_size(header, data) > settings.size_limit ? WavLayout::rf64 : WavLayout::riff;
}

}  // namespace

WavSink::WavSink(OutputFile output, const PcmFormat& format, const WavSettings& settings)
    : file(std::move(output)),
      format(format),
      settings(settings),
      layout(layout_for(file, format, settings)),
      next_header_update(Clock::now() + settings.header_interval)
{
    // Sizes stay 0 until they can be patched, so a file ended before then reads as empty,
    // not as garbage.
    const auto header =
        wav_header(format, layout, file.seekable() ? std::optional<std::uint64_t>(0) : std::nullopt,
                   settings.size_limit);
    header_size = header.size();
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
            next_header_update = Clock::now() + settings.header_interval;
        }
    } catch (const OutputError& failure) {
        keep_what_was_written(failure);
    }
}

void WavSink::finish()
{
    try {
        // A chunk of odd size is followed by a byte that pads it, which the RIFF size counts.
        if (data_size % 2 != 0)
            file.write(std::array<std::uint8_t, 1>{0});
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
    file.overwrite(0, wav_header(format, layout, data_bytes, settings.size_limit));
}

void WavSink::keep_what_was_written(const OutputError& failure)
{
    keep_written_prefix(file, failure, format, header_size,
                        [this](std::uint64_t pcm_bytes) { write_sizes(pcm_bytes); });
}
