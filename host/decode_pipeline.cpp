#include "decode_pipeline.h"

#include "addon_decoder.h"
#include "chunker.h"
#include "frame_scanner.h"
#include "gapless_trimmer.h"
#include "host_error.h"

void decode_stream(ByteSource& source, std::shared_ptr<const AddonImage> image,
                   const SinkOpener& open_sink, bool gapless,
                   const std::function<bool()>& stop_requested)
{
    FrameScanner frames(source);
    Chunker chunks(frames, ShortStream::padded);
    AddonDecoder decoder(std::move(image), chunks);
    const auto sink = open_sink(decoder.format());
    GaplessTrimmer trimmer(*sink, decoder.format().channels, frames.info(), gapless);
    try {
        while (!trimmer.at_format_change() && !(stop_requested && stop_requested())) {
            const auto pcm = decoder.next();
            if (!pcm)
                break;
            trimmer.write(pcm->bytes);
        }
    } catch (...) {
        // The decoding error is the one to report, not a second one on the way out.
        try {
            trimmer.finish();
            sink->finish();
        } catch (...) {
        }
        throw;
    }
    trimmer.finish();
    sink->finish();
    if (const auto& change = frames.info().format_change)
        throw HostError(change->message);
}
