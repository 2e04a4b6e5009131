#include "pcm_sink.h"

#include "raw_sink.h"
#include "wav_sink.h"

std::unique_ptr<PcmSink> open_pcm_sink(const std::filesystem::path& path, const PcmFormat& format)
{
    if (path.extension() == ".wav")
        return std::make_unique<WavSink>(path, format);
    return std::make_unique<RawSink>(path);
}
