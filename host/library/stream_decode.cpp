/*
 * Runs a decode from a chosen frame on, through a chain where the decoder pulls chunks cut from
 * the indexed or scanned frames. After construction, start must come first, since it makes the
 * decoder, and trim before next_part, which uses the trimmer. The caller then takes buffers from
 * next until it gives nothing, and asks next_part whether to go on. Decoder events pass through a
 * filter that also tallies damage.
 */
#include "stream_decode.h"

#include <algorithm>

namespace mpa_internal {

using namespace mpa_host;

StreamDecode::StreamDecode(const StreamInput& input, std::size_t first,
                           std::optional<std::size_t> first_output)
    : indexed(input.indexed_from(first)),
      warm_up_end(first_output),
      from_start(first == 0)
{
    ChunkerStart start;
    // A chunker that starts midway hasn't read the frames before it, so the index supplies their
    // sample count, and the stream's info the sample rate.
    if (indexed && first > 0)
        start = {first, input.frame_index()->frame(first).samples_before,
                 input.info().first.sample_rate};
    FrameSource& frames = indexed ? static_cast<FrameSource&>(*indexed) : input.scanned();
    // Cut as mpadec cuts it: each part of one format decodes as if alone.
    chunks = std::make_unique<Chunker>(frames, ShortStream::padded, Parts::one_per_format, start);
    part = indexed ? input.frame_index()->part_start(first) : 0;
    first_part = part == 0;
}

const PcmFormat& StreamDecode::start(std::shared_ptr<const AddonImage> addon, bool crc,
                                     Events taken)
{
    image = std::move(addon);
    check_crc = crc;
    events = std::move(taken);
    start_part_decoder();
    return decoder->format();
}

void StreamDecode::trim(PcmSink& sink, int channels, const StreamInfo& info, bool gapless,
                        std::uint64_t first_sample, SampleFormat samples)
{
    trimming =
        std::make_unique<GaplessTrimmer>(sink, channels, info, gapless, first_sample, samples);
}

void StreamDecode::start_part_decoder()
{
    // The old decoder goes before the new one is built, as both draw on the same chunker;
    // assignment alone would destroy it only afterwards.
    decoder.reset();
    decoder = std::make_unique<AddonDecoder>(
        image, *chunks, [this](const DecoderEvent& event) { take_event(event); }, DECODED,
        check_crc, true);
}

bool StreamDecode::only_warm_up_says(const DecoderEvent& event) const
{
    if (!warm_up_end)
        return false;
    if (event.kind == FRAME_FORMAT)
        return event.fault == FAULT_NONE;
    // With warm_up_end at 100, a back-step in frame 98 is dropped and one in frame 100 is passed
    // on, as is one with no known frame.
    return event.fault == FAULT_STEP_BACK && event.frame && event.frame->index < *warm_up_end;
}

void StreamDecode::take_event(const DecoderEvent& event)
{
    if (event.kind == FRAME_DECODED || only_warm_up_says(event))
        return;
    const bool damage = event.kind == FRAME_LOST || event.kind == FRAME_DAMAGED;
    // Only the tally skips a repeat for the same frame; each of its events still reaches the
    // caller.
    if (damage && event.frame && event.frame->index != last_damaged) {
        last_damaged = event.frame->index;
        damaged.add(
            StreamPlace{static_cast<double>(event.frame->start_time) / 1e6, event.frame->offset});
    }
    events(event);
}

std::optional<DecodedPcm> StreamDecode::next()
{
    const auto pcm = decoder->next();
    if (!pcm)
        return std::nullopt;
    // The silent frames that make up a short part decode to more than its own.
    const std::uint64_t room = chunks->samples() - part_start - part_written;
    const std::size_t decoded_frame =
        sample_bytes(DECODED) * static_cast<std::size_t>(pcm->channels);
    // With room for 1152 samples, a buffer of 2000 is cut to 1152 and the next one to 0. Such an
    // empty buffer is not the end of the part: only nullopt is.
    const std::uint64_t count = std::min<std::uint64_t>(pcm->bytes.size() / decoded_frame, room);
    part_written += count;
    from_start = from_start && count == 0;
    return DecodedPcm{pcm->bytes.first(static_cast<std::size_t>(count) * decoded_frame),
                      pcm->channels, count};
}

std::optional<std::uint64_t> StreamDecode::next_part(const StreamInput& input,
                                                     std::uint64_t decoded_count)
{
    const auto next_format = chunks->next_part();
    if (!next_format || next_format->sample_rate != input.info().first.sample_rate)
        return std::nullopt;
    std::uint64_t next_start = decoded_count;
    if (const FrameIndex* index = input.frame_index()) {
        // The chunker holds the next part's first frame: the index knows it.
        const auto& starts = index->parts();
        // Finds the first start beyond the current part: with starts 0, 500 and 900 and part at
        // 500, that is 900. The starts must be in ascending order.
        const auto next = std::upper_bound(starts.begin(), starts.end(), part);
        if (next != starts.end()) {
            part = *next;
            next_start = index->frame(part).decoded_before;
        }
    }
    // The trimmer needs to know whether the part now ending was the first, so the flag is cleared
    // only afterwards.
    trimming->part_ends(next_start, first_part);
    first_part = false;
    part_start = chunks->samples();
    part_written = 0;
    // Reset before the new decoder is made, so that nothing it reports is taken for warm-up.
    warm_up_end.reset();
    start_part_decoder();
    return next_start;
}

}  // namespace mpa_internal
