// The text of the progress line, fitted to the terminal's width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct ProgressFigures {
    std::uint64_t bytes_read = 0;
    std::uint64_t total_bytes = 0;  // 0 when it cannot be known (standard input)
    std::size_t files_done = 0;
    std::size_t files = 1;
    double elapsed_seconds = 0;
    double audio_seconds = 0;  // of the PCM written so far
};

// At most width - 1 characters: a terminal may wrap a line that fills its last column. When
// not all fits, the bar narrows, then the figures go, the least telling first: the amounts,
// the elapsed time, the files, the speed, the bar, the time left, the percentage.
std::string progress_line(const ProgressFigures& figures, int width);

// m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds);

struct PlayingFigures {
    std::string name;       // of the track
    std::size_t track = 1;  // from 1
    std::size_t tracks = 1;
    double seconds = 0;  // played of the track
    std::optional<double> length_seconds;
    bool paused = false;
};

// The line while a track plays: its name, its place among the tracks, the time played and the
// track's length, in at most width - 1 characters (the name cut at its start first).
std::string playing_line(const PlayingFigures& figures, int width);
