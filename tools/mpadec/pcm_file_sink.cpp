/*
 * Chooses between the WAV and the raw sink and hands the file over to it; the expected frame count
 * goes to WAV alone.
 */
#include "pcm_file_sink.h"

#include "raw_sink.h"
#include "wav_sink.h"

using namespace mpa_host;

std::unique_ptr<PcmSink> open_pcm_sink(OutputFile file, PcmFileFormat kind, const PcmFormat& format,
                                       std::optional<std::uint64_t> expected_frames)
{
    if (kind == PcmFileFormat::wav) {
        WavSettings settings;
        settings.expected_frames = expected_frames;
        return std::make_unique<WavSink>(std::move(file), format, settings);
    }
    return std::make_unique<RawSink>(std::move(file), format);
}
