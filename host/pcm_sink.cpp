/*
 * Picks the sink by file kind and gives it ownership of the output; a kind other than wav is
 * written raw.
 */
#include "pcm_sink.h"

#include "raw_sink.h"
#include "wav_sink.h"

std::unique_ptr<PcmSink> open_pcm_sink(OutputFile file, PcmFileFormat kind,
                                       const PcmFormat& format)
{
    if (kind == PcmFileFormat::wav)
        return std::make_unique<WavSink>(std::move(file), format);
    return std::make_unique<RawSink>(std::move(file), format);
}
