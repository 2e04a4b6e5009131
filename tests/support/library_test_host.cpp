/*
 * Builds library options that name the add-on under test, and copies PCM bytes into 16-bit
 * samples.
 */
#include "library_test_host.h"

using namespace mpa_host;

mpeg_audio::Options library_options(bool gapless, mpeg_audio::SampleType samples)
{
    mpeg_audio::Options options;
    options.gapless = gapless;
    options.addon = MPA_ADDON_PATH;
    options.samples = samples;
    return options;
}

Samples as_samples(const Bytes& pcm)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    Samples samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}
