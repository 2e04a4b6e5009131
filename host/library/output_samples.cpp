/*
 * Turns decoded float samples into what a read delivers, in two steps: the mixer brings them to
 * the output's channel count, then a converter, present only for 16-bit output, rounds them. Both
 * are set up once from the options, and the result lies in a buffer that the next call reuses.
 */
#include "output_samples.h"

#include "stream_decode.h"

namespace mpa_internal {

using namespace mpa_host;

namespace {

using mpa_internal::Channels;
using mpa_internal::Options;

// What a mono output takes of a stereo frame.
ChannelPick pick_of(Channels channels)
{
    switch (channels) {
    case Channels::left:
        return ChannelPick::left;
    case Channels::right:
        return ChannelPick::right;
    default:
        return ChannelPick::mean;
    }
}

// An empty result means that floats are wanted, and makes of() skip the conversion.
std::optional<SampleConverter> converter_for(const Options& options)
{
    if (options.samples != mpa_internal::SampleType::int16)
        return std::nullopt;
    return SampleConverter(SampleFormat::int16, Dither::none,
                           options.rounding == mpa_internal::Rounding::truncated
                               ? mpa_host::Rounding::truncated
                               : mpa_host::Rounding::nearest);
}

}  // namespace

OutputSamples::OutputSamples(int channels, const Options& options)
    : mixer(channels, pick_of(options.channels)),
      converter(converter_for(options))
{
}

std::span<const std::uint8_t> OutputSamples::of(std::span<const std::uint8_t> floats, int channels)
{
    const auto mixed = mixer.mix(floats, channels);
    if (!converter)
        return mixed;
    // Of one size frame after frame: resized, the buffer is not cleared each time.
    converted.resize(mixed.size() / sample_bytes(DECODED) * sample_bytes(SampleFormat::int16));
    // The buffer was sized by sample, not by byte: 1152 stereo frames left in stereo are 9216
    // bytes of floats and 4608 bytes of 16-bit samples.
    converter->convert(mixed, converted.data());
    return converted;
}

}  // namespace mpa_internal
