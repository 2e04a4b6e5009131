// The progress line on standard error while streams decode: how much of the input has been
// read, how long it has taken, how fast it goes and how long is left, and how many of the files
// are done.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "console.h"

class ProgressBar {
public:
    // total_bytes is the size of all inputs, 0 when it cannot be known (standard input).
    ProgressBar(Console& console, std::uint64_t total_bytes, std::size_t files);
    // Takes the line off the screen.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Both may be called from any thread.
    void advance(std::uint64_t bytes);
    // Seconds of audio written.
    void decoded(double seconds);
    void file_done();

private:
    void draw(bool now);

    Console& console;
    const std::uint64_t total;
    const std::size_t files;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::size_t> files_done{0};
    std::atomic<double> audio_seconds{0};
    const std::chrono::steady_clock::time_point started;
    std::mutex lock;
    std::chrono::steady_clock::time_point last_draw{};
};
