#include "decode_pipeline.h"

#include "addon_decoder.h"
#include "chunker.h"
#include "frame_scanner.h"

void decode_stream(ByteSource& source, std::shared_ptr<const AddonImage> image,
                   const SinkOpener& open_sink)
{
    FrameScanner frames(source);
    Chunker chunks(frames);
    AddonDecoder decoder(std::move(image), chunks);
    const auto sink = open_sink(decoder.format());
    try {
        while (const auto pcm = decoder.next())
            sink->write(pcm->bytes);
    } catch (...) {
        // The decoding error is the one to report, not a second one on the way out.
        try {
            sink->finish();
        } catch (...) {
        }
        throw;
    }
    sink->finish();
}
