// The Layer III streams of vectors/generated: what each was made from. The generator
// (tools/generate/shine_streams.cpp) encodes these signals; the tests decode the streams
// and compare with the same signals, so both read this one table.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

struct Tone {
    double hz;
    double amplitude;  // in 16-bit sample units
};

constexpr int TONES_PER_CHANNEL = 3;
using ChannelTones = std::array<Tone, TONES_PER_CHANNEL>;

struct GeneratedStream {
    const char* file;
    int rate;
    int channels;
    int kbps;
    int frames;
    // Stereo channels carry different tones, so a swap of the channels shows.
    std::array<ChannelTones, 2> tones;

    int samples_per_frame() const { return rate >= 32000 ? 1152 : 576; }
    int64_t samples() const { return int64_t{frames} * samples_per_frame(); }
};

// Three steady tones per channel, spread over the band (the highest near a quarter of the
// rate), about 8 dB below full scale at their peak: each rate's band table and Huffman
// regions are crossed, and the encoder has bits to spare at these bit rates.
inline constexpr std::array<GeneratedStream, 9> generated_streams{{
    {"shine-8000-mono.mp3", 8000, 1, 32, 42,
     {{{{{210, 6000}, {730, 4000}, {1530, 2500}}}, {}}}},
    {"shine-11025-stereo.mp3", 11025, 2, 64, 58,
     {{{{{290, 6000}, {1010, 4000}, {2110, 2500}}}, {{{370, 6000}, {1270, 4000}, {2570, 2500}}}}}},
    {"shine-12000-stereo.mp3", 12000, 2, 64, 63,
     {{{{{310, 6000}, {1090, 4000}, {2290, 2500}}}, {{{410, 6000}, {1370, 4000}, {2810, 2500}}}}}},
    {"shine-16000-mono.mp3", 16000, 1, 40, 84,
     {{{{{420, 6000}, {1450, 4000}, {3070, 2500}}}, {}}}},
    {"shine-22050-stereo.mp3", 22050, 2, 96, 115,
     {{{{{570, 6000}, {2010, 4000}, {4230, 2500}}}, {{{730, 6000}, {2530, 4000}, {5170, 2500}}}}}},
    {"shine-24000-mono.mp3", 24000, 1, 64, 125,
     {{{{{630, 6000}, {2170, 4000}, {4610, 2500}}}, {}}}},
    {"shine-32000-stereo.mp3", 32000, 2, 128, 84,
     {{{{{830, 6000}, {2890, 4000}, {6130, 2500}}}, {{{1070, 6000}, {3650, 4000}, {7490, 2500}}}}}},
    {"shine-44100-mono.mp3", 44100, 1, 96, 115,
     {{{{{1150, 6000}, {3990, 4000}, {8450, 2500}}}, {}}}},
    {"shine-48000-stereo.mp3", 48000, 2, 160, 125,
     {{{{{1250, 6000}, {4330, 4000}, {9190, 2500}}}, {{{1610, 6000}, {5470, 4000}, {11230, 2500}}}}}},
}};

// Sample n of one channel: the tones under a 20 ms raised-cosine fade at both ends, so the
// stream starts and stops without a click.
inline int16_t generated_sample(const GeneratedStream& stream, int channel, int64_t n)
{
    const double t = static_cast<double>(n) / stream.rate;
    double value = 0;
    for (const Tone& tone : stream.tones[channel])
        value += tone.amplitude * std::sin(2 * std::numbers::pi * tone.hz * t);
    const double fade_samples = 0.02 * stream.rate;
    const double edge = static_cast<double>(std::min(n, stream.samples() - 1 - n));
    if (edge < fade_samples)
        value *= 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade_samples);
    return static_cast<int16_t>(std::lround(value));
}
