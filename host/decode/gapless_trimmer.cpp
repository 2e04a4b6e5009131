#include "gapless_trimmer.h"

#include <algorithm>

namespace mpa_host {

namespace {

// How far before the last decoded sample the end can lie: LAME's padding (12 bits) less the
// decoder delay, plus the two silent frames that make up a one-frame stream.
constexpr std::uint64_t HELD_SAMPLES = 8192;

}  // namespace

namespace {

// LAME's padding still in the output of the stream its tag describes, when that stream holds
// the frames the tag announces: a cut or extended stream keeps its last samples. A tag without
// a frame count (or with 0, as an emptied one has) takes the stream as it is.
std::uint64_t tagged_padding(const StreamInfo& info, std::uint64_t frames)
{
    const auto announced = info.vbr_header ? info.vbr_header->frames : std::nullopt;
    if (announced && *announced != 0 && *announced != frames)
        return 0;
    // The decoder delay has already moved the last samples of the padding out of the output.
    return static_cast<std::uint64_t>(std::max(info.gapless->padding - DECODER_DELAY, 0));
}

// The decoded samples before this one are kept however the stream ends: all of them where
// no padding is trimmed; where it is, those before the end that the tag's frame count puts,
// since a stream that holds other than that many frames keeps its last samples.
std::uint64_t surely_kept_before(const StreamInfo& info, bool gapless)
{
    if (!gapless || !info.gapless || info.gapless->padding <= DECODER_DELAY)
        return UINT64_MAX;
    const auto announced = info.vbr_header ? info.vbr_header->frames : std::nullopt;
    if (!announced || *announced == 0)
        return 0;
    const std::uint64_t end = *announced * static_cast<std::uint64_t>(info.first.samples_per_frame);
    return end - std::min(tagged_padding(info, *announced), end);
}

}  // namespace

OutputSpan output_span(const StreamInfo& info, bool gapless)
{
    OutputSpan span{0, info.samples};
    if (info.format_change)
        span.end = std::min(span.end, info.format_change->sample);
    if (!gapless || !info.gapless)
        return span;
    const auto delay = static_cast<std::uint64_t>(info.gapless->encoder_delay + DECODER_DELAY);
    span.begin = std::min(delay, span.end);
    // After a change of layer the stream the tag describes has ended before the output does.
    if (!info.format_change && !info.layer_change)
        span.end -= std::min(tagged_padding(info, info.frames), span.end - span.begin);
    return span;
}

std::uint64_t first_part_end(const StreamInfo& info, bool gapless)
{
    const std::uint64_t end = info.layer_change->sample;
    if (!gapless || !info.gapless)
        return end;
    const std::uint64_t begin = std::min(output_span(info, gapless).begin, end);
    return end - std::min(tagged_padding(info, info.layer_change->frames_before), end - begin);
}

GaplessTrimmer::GaplessTrimmer(PcmSink& sink, int channels, const StreamInfo& info, bool gapless,
                               std::uint64_t first_sample, SampleFormat samples)
    : sink(sink),
      info(info),
      gapless(gapless),
      frame_bytes(sample_bytes(samples) * static_cast<std::size_t>(channels)),
      position(first_sample)
{
}

bool GaplessTrimmer::at_format_change() const
{
    return info.format_change && position >= info.format_change->sample;
}

void GaplessTrimmer::write(std::span<const std::uint8_t> pcm)
{
    const std::uint64_t count = pcm.size() / frame_bytes;
    // The start of the span is final only once the scanner has read past it: a delay longer
    // than the frames read so far must not be cut to them.
    const std::uint64_t begin = output_span(info, gapless).begin;
    const std::uint64_t dropped = begin > position ? std::min(begin - position, count) : 0;
    held.insert(held.end(), pcm.begin() + static_cast<std::ptrdiff_t>(dropped * frame_bytes),
                pcm.end());
    position += count;
    // The end lies at most HELD_SAMPLES before the samples the scanner has counted (or before
    // the end of the first part, where the layer changes): the samples before that go at once,
    // as they do from a seek or a segment of a stream whose frames are all known; and so do
    // those that no end can trim, so that a stream read as it arrives plays at once.
    const std::uint64_t counted =
        info.layer_change ? std::min(info.samples, info.layer_change->sample) : info.samples;
    const std::uint64_t before_end = counted > HELD_SAMPLES ? counted - HELD_SAMPLES : 0;
    std::uint64_t safe = std::max({position > HELD_SAMPLES ? position - HELD_SAMPLES : 0,
                                   std::min(position, before_end),
                                   std::min(position, surely_kept_before(info, gapless))});
    if (info.format_change)
        safe = std::min(safe, info.format_change->sample);
    release(safe);
}

void GaplessTrimmer::part_ends(std::uint64_t next_part_start, bool first_part)
{
    release(first_part ? first_part_end(info, gapless) : next_part_start);
    held.clear();
    held_start = 0;
    position = next_part_start;
}

void GaplessTrimmer::finish()
{
    release(output_span(info, gapless).end);
    held.clear();
    held_start = 0;
}

void GaplessTrimmer::release(std::uint64_t end)
{
    const std::size_t held_samples = (held.size() - held_start) / frame_bytes;
    const std::uint64_t held_from = position - held_samples;
    if (end <= held_from)
        return;
    const std::size_t bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - held_from, held_samples)) *
        frame_bytes;
    if (bytes == 0)
        return;
    sink.write(std::span(held).subspan(held_start, bytes));
    held_start += bytes;
    // Compacting only once three quarters are spent moves each byte at most a third of a time
    // more: the samples held back are most of what is kept, and floats are twice their bytes.
    if (held_start > held.size() / 4 * 3) {
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held_start));
        held_start = 0;
    }
}

}  // namespace mpa_host
