#include "decode_pipeline.h"

#include <optional>
#include <string>

#include "addon_decoder.h"
#include "chunker.h"
#include "frame_scanner.h"
#include "gapless_trimmer.h"
#include "host_error.h"

void decode_stream(ByteSource& source, std::shared_ptr<const AddonImage> image,
                   const SinkOpener& open_sink, bool gapless,
                   const std::function<bool()>& stop_requested, ScanNotice notice)
{
    FrameScanner frames(source, std::move(notice));
    Chunker chunks(frames, ShortStream::padded);
    AddonDecoder decoder(std::move(image), chunks);
    std::unique_ptr<PcmSink> sink;
    std::optional<GaplessTrimmer> trimmer;
    const auto finish = [&] {
        if (trimmer) {
            trimmer->finish();
            sink->finish();
        }
    };
    bool stopped = false;
    try {
        while (!(trimmer && trimmer->at_format_change())) {
            stopped = stop_requested && stop_requested();
            if (stopped)
                break;
            const auto pcm = decoder.next();
            if (!pcm)
                break;
            if (pcm->bytes.empty())
                continue;
            if (!trimmer) {
                sink = open_sink(decoder.format());
                trimmer.emplace(*sink, decoder.format().channels, frames.info(), gapless);
            }
            trimmer->write(pcm->bytes);
        }
    } catch (const OutputError&) {
        // The output has kept what reached it; nothing more may be written to it.
        throw;
    } catch (...) {
        // The decoding error is the one to report, not a second one on the way out.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    if (!trimmer && !stopped) {
        const std::uint64_t count = frames.info().frames;
        throw HostError("no decodable audio in " + std::to_string(count) +
                        (count == 1 ? " frame" : " frames"));
    }
    finish();
    if (const auto& change = frames.info().format_change)
        throw HostError(change->ending_the_output());
}
