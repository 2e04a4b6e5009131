/*
 * Drives a decode by pulling: the decoder draws chunks from the chunker, which draws frames from
 * the scanner, and the PCM goes through the trimmer to the sink. The outer loop runs once per part
 * with a new decoder, the inner one once per block of PCM. Sink and trimmer are made at the first
 * block that holds samples and then serve the later parts too. Whether the trimmer exists
 * therefore tells the rest of the function whether there is any output to finish.
 */
#include "decode_pipeline.h"

#include <algorithm>
#include <optional>
#include <string>

#include "addon_decoder.h"
#include "chunker.h"
#include "frame_scanner.h"
#include "gapless_trimmer.h"
#include "host_error.h"

namespace {

bool same_pcm_format(const FrameHeader& a, const FrameHeader& b)
{
    return a.sample_rate == b.sample_rate && a.channels == b.channels;
}

bool ends_first_part(const StreamInfo& info, std::uint64_t next_part_start)
{
    return info.layer_change && next_part_start == info.layer_change->samples_before;
}

}  // namespace

void decode_stream(ByteSource& source, std::shared_ptr<const AddonImage> image,
                   const SinkOpener& open_sink, bool gapless,
                   const std::function<bool()>& stop_requested, ScanNotice notice,
                   FrameTracker* tracker)
{
    FrameScanner frames(source, std::move(notice));
    Chunker chunks(frames, ShortStream::padded, Parts::one_per_format);
    std::unique_ptr<PcmSink> sink;
    std::optional<GaplessTrimmer> trimmer;
    std::optional<PcmFormat> format;
    const auto finish = [&] {
        // The trimmer was built on the sink, so it finishes first, while the sink can still take
        // samples.
        if (trimmer) {
            trimmer->finish();
            sink->finish();
        }
    };
    bool stopped = false;
    try {
        std::uint64_t part_start = 0;
        for (;;) {
            AddonDecoder decoder(image, chunks, {}, tracker);
            // Samples per channel of this part written on: silent frames that pad a short part
            // decode to more than its own.
            std::uint64_t part_written = 0;
            for (;;) {
                stopped = stop_requested && stop_requested();
                if (stopped)
                    break;
                const auto pcm = decoder.next();
                if (!pcm)
                    break;
                if (pcm->bytes.empty())
                    continue;
                if (!trimmer) {
                    format = decoder.format();
                    sink = open_sink(*format);
                    trimmer.emplace(*sink, format->channels, frames.info(), gapless);
                    // part_start need not be 0 here, since the parts before may have decoded to
                    // nothing.
                    trimmer->part_ends(part_start, ends_first_part(frames.info(), part_start));
                }
                const std::size_t frame_bytes = 2 * static_cast<std::size_t>(format->channels);
                // A one-frame stereo part of 1152 samples is padded to three frames; if they came
                // back as one block of 13824 bytes, that would be 3456 samples per channel, but
                // room is 1152 and the rest is dropped.
                const std::uint64_t room = chunks.samples() - part_start - part_written;
                const std::uint64_t count =
                    std::min<std::uint64_t>(pcm->bytes.size() / frame_bytes, room);
                trimmer->write(pcm->bytes.first(static_cast<std::size_t>(count) * frame_bytes));
                part_written += count;
            }
            if (stopped)
                break;
            const auto next_format = chunks.next_part();
            // A change of sampling rate or channel count ends the output.
            if (!next_format || !same_pcm_format(*next_format, frames.info().first))
                break;
            part_start = chunks.samples();
            if (trimmer)
                trimmer->part_ends(part_start, ends_first_part(frames.info(), part_start));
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
        // The inner handler has ended by now, so this rethrows the decoding error.
        throw;
    }
    // A stop before the first PCM leaves no sink either, but is not an error.
    if (!trimmer && !stopped) {
        const std::uint64_t count = frames.info().frames;
        throw HostError("no decodable audio in " + std::to_string(count) +
                        (count == 1 ? " frame" : " frames"));
    }
    if (tracker)
        tracker->add_damage(frames.info().left_out);
    finish();
    // Thrown only after finish(), so that the output up to the change is complete.
    if (const auto& change = frames.info().format_change)
        throw HostError(change->ending_the_output());
}
