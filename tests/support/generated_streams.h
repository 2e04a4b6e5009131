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

struct GeneratedStream {
    const char* file;
    int rate;
    int channels;
    int kbps;
    int frames;
    // Stereo channels carry different tones, so a swap of the channels shows.
    Tone tones[2][TONES_PER_CHANNEL];

    int samples_per_frame() const { return rate >= 32000 ? 1152 : 576; }
    // Bytes of one frame, header included (Layer III).
    int frame_bytes(int padding) const
    {
        return (rate >= 32000 ? 144000 : 72000) * kbps / rate + padding;
    }
    int64_t samples() const { return int64_t{frames} * samples_per_frame(); }
};

// Three steady tones per channel, spread over the band (the highest near a quarter of the
// rate), about 8 dB below full scale at their peak: each rate's band table and Huffman
// regions are crossed, and the encoder has bits to spare at these bit rates. The whole
// numbers of Hz share no factor, so the signal repeats only after a second and a decoder
// delay is found unambiguously.
inline constexpr std::array<GeneratedStream, 9> generated_streams{{
    {"shine-8000-mono.mp3", 8000, 1, 32, 42, {{{211, 6000}, {733, 4000}, {1531, 2500}}}},
    {"shine-11025-stereo.mp3",
     11025,
     2,
     64,
     58,
     {{{293, 6000}, {1013, 4000}, {2111, 2500}}, {{373, 6000}, {1277, 4000}, {2579, 2500}}}},
    {"shine-12000-stereo.mp3",
     12000,
     2,
     64,
     63,
     {{{311, 6000}, {1091, 4000}, {2293, 2500}}, {{409, 6000}, {1373, 4000}, {2811, 2500}}}},
    {"shine-16000-mono.mp3", 16000, 1, 40, 84, {{{421, 6000}, {1453, 4000}, {3067, 2500}}}},
    {"shine-22050-stereo.mp3",
     22050,
     2,
     96,
     115,
     {{{571, 6000}, {2011, 4000}, {4231, 2500}}, {{733, 6000}, {2531, 4000}, {5171, 2500}}}},
    {"shine-24000-mono.mp3", 24000, 1, 64, 125, {{{631, 6000}, {2179, 4000}, {4603, 2500}}}},
    {"shine-32000-stereo.mp3",
     32000,
     2,
     128,
     84,
     {{{829, 6000}, {2887, 4000}, {6131, 2500}}, {{1069, 6000}, {3653, 4000}, {7489, 2500}}}},
    {"shine-44100-mono.mp3", 44100, 1, 96, 115, {{{1151, 6000}, {3989, 4000}, {8447, 2500}}}},
    {"shine-48000-stereo.mp3",
     48000,
     2,
     160,
     125,
     {{{1249, 6000}, {4327, 4000}, {9187, 2500}}, {{1613, 6000}, {5471, 4000}, {11239, 2500}}}},
}};

// Sample n of one channel: the tones under a 20 ms raised-cosine fade at both ends, so the
// stream starts and stops without a click.
int16_t generated_sample(const GeneratedStream& stream, int channel, int64_t n);
