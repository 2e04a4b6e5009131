// Encodes twenty seconds of music-like sound (decaying harmonic notes over a quiet noise
// floor, the notes panned apart) with libshine into a 128 kbit/s joint-stereo Layer III
// stream at 44.1 kHz: the benchmarks' stream at the bit rate most files have. Built and
// run by make_shine_music.sh; not part of the project's build.

// The library's header declares C functions without saying so.
extern "C" {
#include <shine/layer3.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int RATE = 44100;
constexpr int KBPS = 128;
constexpr int SECONDS = 20;

struct ShineCloser {
    void operator()(shine_global_flags* encoder) const { shine_close(encoder); }
};
using Encoder = std::unique_ptr<shine_global_flags, ShineCloser>;

struct Note {
    double start;  // seconds
    double hz;
    double amplitude;
    double pan;  // 0 left .. 1 right
};

// Notes of a pentatonic scale, three voices at different paces, a fixed seed.
std::vector<Note> compose()
{
    std::mt19937 random(20270102);
    const int scale[] = {0, 2, 4, 7, 9};
    std::vector<Note> notes;
    const double paces[] = {0.5, 0.25, 0.125};
    const int octaves[] = {2, 3, 4};
    for (int voice = 0; voice < 3; ++voice) {
        for (double t = 0; t < SECONDS; t += paces[voice]) {
            const int degree = scale[random() % 5] + 12 * static_cast<int>(random() % 2);
            const double hz = 55.0 * std::pow(2.0, octaves[voice] - 1 + degree / 12.0);
            notes.push_back({t, hz, 5000.0 / (1 + voice), 0.2 + 0.3 * voice});
        }
    }
    return notes;
}

std::vector<double> render(const std::vector<Note>& notes, int channel)
{
    std::vector<double> out(static_cast<size_t>(RATE) * SECONDS);
    for (const Note& note : notes) {
        const double gain = note.amplitude * (channel == 0 ? 1 - note.pan : note.pan) * 2;
        const size_t first = static_cast<size_t>(note.start * RATE);
        const size_t length = std::min(out.size() - first, static_cast<size_t>(RATE * 1.5));
        for (size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / RATE;
            const double envelope = std::exp(-4.0 * t) * std::min(1.0, t * 200);
            double sum = 0;
            for (int harmonic = 1; harmonic <= 8 && note.hz * harmonic < RATE / 2; ++harmonic)
                sum += std::sin(2 * M_PI * note.hz * harmonic * t) / harmonic;
            out[first + i] += gain * envelope * sum;
        }
    }
    std::mt19937 random(channel + 7);
    std::normal_distribution<double> noise(0.0, 150.0);
    for (double& sample : out)
        sample += noise(random);
    return out;
}

// The flush drops the last partial 32-bit word, which cuts the last frame: the stream
// ends with the last frame it holds whole.
size_t whole_frames_length(const std::vector<unsigned char>& bytes)
{
    size_t pos = 0;
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF && (bytes[pos + 1] & 0xE0) == 0xE0) {
        const size_t next = pos + 144 * KBPS * 1000 / RATE + (bytes[pos + 2] >> 1 & 1);
        if (next > bytes.size())
            break;
        pos = next;
    }
    return pos;
}

int16_t to_pcm(double sample)
{
    return static_cast<int16_t>(std::clamp(sample, -32768.0, 32767.0));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: shine_music OUTPUT.mp3\n";
        return 2;
    }
    try {
        shine_config_t config{};
        shine_set_config_mpeg_defaults(&config.mpeg);
        config.wave.channels = PCM_STEREO;
        config.wave.samplerate = RATE;
        config.mpeg.mode = JOINT_STEREO;
        config.mpeg.bitr = KBPS;
        Encoder encoder(shine_initialise(&config));
        if (!encoder)
            throw std::runtime_error("encoder not initialised");
        const int per_frame = shine_samples_per_pass(encoder.get());

        const std::vector<Note> notes = compose();
        const std::vector<double> left = render(notes, 0);
        const std::vector<double> right = render(notes, 1);
        std::vector<int16_t> pcm[2] = {std::vector<int16_t>(per_frame),
                                       std::vector<int16_t>(per_frame)};
        int16_t* channels[2] = {pcm[0].data(), pcm[1].data()};
        std::vector<unsigned char> stream;
        for (size_t at = 0; at < left.size(); at += per_frame) {
            for (int i = 0; i < per_frame; ++i) {
                const size_t n = at + i;
                pcm[0][i] = n < left.size() ? to_pcm(left[n]) : 0;
                pcm[1][i] = n < right.size() ? to_pcm(right[n]) : 0;
            }
            int written = 0;
            const unsigned char* data = shine_encode_buffer(encoder.get(), channels, &written);
            stream.insert(stream.end(), data, data + written);
        }
        int written = 0;
        const unsigned char* data = shine_flush(encoder.get(), &written);
        stream.insert(stream.end(), data, data + written);
        std::ofstream out(argv[1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()),
                  static_cast<std::streamsize>(whole_frames_length(stream)));
        if (!out)
            throw std::runtime_error("cannot write the stream");
    } catch (const std::exception& error) {
        std::cerr << "shine_music: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
