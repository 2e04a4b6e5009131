// Layer III streams at all nine sampling rates, MPEG-2.5 among them, made by another
// encoder from known tones (vectors/generated, generated_streams.h), decode through the
// loaded add-on image to the right length and format, and the tones come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "generated_streams.h"

using namespace mpa_host;

namespace {

std::vector<double> channel_of(std::span<const int16_t> interleaved, int channels, int channel)
{
    std::vector<double> samples;
    for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += channels)
        samples.push_back(interleaved[i]);
    return samples;
}

std::vector<double> reference_of(const GeneratedStream& stream, int channel)
{
    std::vector<double> samples(static_cast<size_t>(stream.samples()));
    for (size_t n = 0; n < samples.size(); ++n)
        samples[n] = generated_sample(stream, channel, static_cast<int64_t>(n));
    return samples;
}

// The lag of the decoded signal behind the reference, by cross-correlation over half a
// second of steady signal (the signal repeats only after a whole second).
constexpr size_t MAX_LAG = 4 * 576;

size_t best_lag(std::span<const double> reference, std::span<const double> decoded, int rate)
{
    const size_t first = static_cast<size_t>(rate / 4);
    const size_t count = static_cast<size_t>(rate / 2);
    size_t best = 0;
    double best_sum = -INFINITY;
    for (size_t lag = 0; lag <= MAX_LAG; ++lag) {
        double sum = 0;
        for (size_t n = first; n < first + count; ++n)
            sum += reference[n] * decoded[n + lag];
        if (sum > best_sum) {
            best_sum = sum;
            best = lag;
        }
    }
    return best;
}

double decibels(double power_ratio)
{
    return 10 * std::log10(power_ratio);
}

// Peak amplitude of the component at hz, by a Hann-windowed DFT at that one frequency.
double amplitude_at(std::span<const double> samples, double hz, int rate)
{
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
    std::complex<double> phasor = 1;
    std::complex<double> sum = 0;
    double window_sum = 0;
    const double size = static_cast<double>(samples.size());
    for (size_t n = 0; n < samples.size(); ++n) {
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / size);
        sum += window * samples[n] * phasor;
        window_sum += window;
        phasor *= step;
    }
    return 2 * std::abs(sum) / window_sum;
}

// Frequencies where no tone of this channel is: the other channel's tones, the points
// half-way between neighbouring tones, and two points above the highest tone.
std::vector<double> probes_off_tone(const GeneratedStream& stream, int channel)
{
    std::vector<double> tones;
    for (int c = 0; c < stream.channels; ++c)
        for (const Tone& tone : stream.tones[c])
            tones.push_back(tone.hz);
    std::sort(tones.begin(), tones.end());
    std::vector<double> probes;
    if (stream.channels == 2)
        for (const Tone& tone : stream.tones[1 - channel])
            probes.push_back(tone.hz);
    probes.push_back(tones.front() / 2);
    for (size_t i = 0; i + 1 < tones.size(); ++i)
        probes.push_back((tones[i] + tones[i + 1]) / 2);
    probes.push_back(0.3 * stream.rate);
    probes.push_back(0.4 * stream.rate);
    return probes;
}

// The lag of the decoded output behind the encoder's input: 528 samples of the encoder's
// analysis and 529 of the decoder's (the overlap of the hybrid filterbank and the
// synthesis window), the same at every rate.
constexpr size_t CODEC_DELAY = 1057;

// The encoder's output is 1.02 dB louder than its input at every rate and mode (fitted:
// 1.1244 to 1.1247). It is the encoder's: this decoder matches the conformance references.
constexpr double ENCODER_GAIN = 1.1245;

// Measured: every tone within 0.005 dB of its level, every off-tone probe at least 78 dB
// below the weakest tone. A channel swap puts the other channel's tones 4 to 8 dB above it.
constexpr double TONE_TOLERANCE_DB = 0.1;
constexpr double OFF_TONE_BELOW_DB = 60;

struct Case {
    const char* file;
    // The worst block of the output against the encoder's input: set 5 dB below what the
    // stream gives (53 to 70 dB). A broken stage (wrong band table or rate, a granule
    // lost or repeated, channels swapped) brings it near or below 0 dB.
    double min_block_snr_db;
};

void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.file;
}

const Case cases[] = {
    {"shine-8000-mono.mp3", 65},    {"shine-11025-stereo.mp3", 60}, {"shine-12000-stereo.mp3", 59},
    {"shine-16000-mono.mp3", 57},   {"shine-22050-stereo.mp3", 55}, {"shine-24000-mono.mp3", 60},
    {"shine-32000-stereo.mp3", 51}, {"shine-44100-mono.mp3", 56},   {"shine-48000-stereo.mp3", 47},
};

const GeneratedStream& stream_of(const Case& row)
{
    for (const GeneratedStream& stream : generated_streams)
        if (std::string(stream.file) == row.file)
            return stream;
    throw std::runtime_error(std::string("no generated stream ") + row.file);
}

class GeneratedStreamTest : public testing::TestWithParam<Case> {};

TEST_P(GeneratedStreamTest, DecodesToItsTones)
{
    const GeneratedStream& stream = stream_of(GetParam());
    const DecodedStream decoded =
        decode_stream(vector_path(std::string("generated/") + stream.file));
    ASSERT_EQ(decoded.format.frame_rate, stream.rate);
    ASSERT_EQ(decoded.format.channels, stream.channels);
    const std::vector<int16_t> samples = samples_of(decoded.pcm);
    ASSERT_EQ(samples.size(), static_cast<size_t>(stream.samples() * stream.channels))
        << stream.frames << " frames of " << stream.samples_per_frame() << " samples";

    for (int channel = 0; channel < stream.channels; ++channel) {
        SCOPED_TRACE("channel " + std::to_string(channel));
        const std::vector<double> reference = reference_of(stream, channel);
        const std::vector<double> output = channel_of(samples, stream.channels, channel);
        const size_t lag = best_lag(reference, output, stream.rate);
        EXPECT_EQ(lag, CODEC_DELAY);

        // Every output sample against the delayed input (silence before it arrives), in
        // blocks aligned on the output's granules: the first block runs to the end of the
        // fade-in, every later one is a granule.
        const size_t granule = 576;
        const size_t steady_from = lag + static_cast<size_t>(0.02 * stream.rate);
        std::vector<size_t> bounds{0};
        for (size_t end = (steady_from + granule - 1) / granule * granule; end <= output.size();
             end += granule)
            bounds.push_back(end);
        double worst_snr_db = INFINITY;
        for (size_t block = 0; block + 1 < bounds.size(); ++block) {
            double signal = 0;
            double noise = 0;
            for (size_t m = bounds[block]; m < bounds[block + 1]; ++m) {
                const double expected = m < lag ? 0 : ENCODER_GAIN * reference[m - lag];
                signal += expected * expected;
                noise += (output[m] - expected) * (output[m] - expected);
            }
            worst_snr_db = std::min(worst_snr_db, decibels(signal / std::max(noise, 1.0)));
        }
        EXPECT_GE(worst_snr_db, GetParam().min_block_snr_db);

        const std::span<const double> steady = std::span<const double>(output).subspan(steady_from);
        double worst_tone_db = 0;
        for (const Tone& tone : stream.tones[channel]) {
            const double level_db = 20 * std::log10(amplitude_at(steady, tone.hz, stream.rate) /
                                                    (ENCODER_GAIN * tone.amplitude));
            EXPECT_NEAR(level_db, 0, TONE_TOLERANCE_DB) << tone.hz << " Hz";
            worst_tone_db = std::max(worst_tone_db, std::abs(level_db));
        }
        const double weakest =
            ENCODER_GAIN * stream.tones[channel][TONES_PER_CHANNEL - 1].amplitude;
        double loudest_probe_db = -INFINITY;
        for (const double hz : probes_off_tone(stream, channel)) {
            const double level_db =
                20 * std::log10(amplitude_at(steady, hz, stream.rate) / weakest);
            EXPECT_LT(level_db, -OFF_TONE_BELOW_DB) << hz << " Hz";
            loudest_probe_db = std::max(loudest_probe_db, level_db);
        }
        std::printf("%s channel %d: lag %zu, worst block SNR %.1f dB, tones within %.3f dB, "
                    "off-tone at most %.1f dB\n",
                    stream.file, channel, lag, worst_snr_db, worst_tone_db, loudest_probe_db);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, GeneratedStreamTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& test) {
                             std::string name = test.param.file;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
