/*
 * Adds up what decoding threads report in atomic counters and draws them as one status line, under
 * a lock so that one thread draws at a time. Bytes read redraw it at most every 100 ms and a
 * finished file at once; decoded seconds only show at the next redraw.
 */
#include "progress_bar.h"

#include "progress_line.h"

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
// For a terminal that does not tell its width.
constexpr int DEFAULT_WIDTH = 80;

}  // namespace

ProgressBar::ProgressBar(Console& console, std::uint64_t total_bytes, std::size_t files)
    : console(console),
      total(total_bytes),
      files(files),
      started(std::chrono::steady_clock::now())
{
    draw(true);
}

ProgressBar::~ProgressBar()
{
    console.clear_status();
}

void ProgressBar::advance(std::uint64_t bytes)
{
    done += bytes;
    draw(false);
}

void ProgressBar::decoded(double seconds)
{
    audio_seconds.fetch_add(seconds);
}

void ProgressBar::file_done()
{
    files_done++;
    draw(true);
}

void ProgressBar::draw(bool now)
{
    const std::lock_guard guard(lock);
    const auto time = std::chrono::steady_clock::now();
    // Tested under the lock, since last_draw is shared by the threads. A skipped redraw loses
    // nothing: the counters keep the sums for the next one.
    if (!now && time - last_draw < REDRAW_INTERVAL)
        return;
    last_draw = time;
    const ProgressFigures figures{done,
                                  total,
                                  files_done,
                                  files,
                                  std::chrono::duration<double>(time - started).count(),
                                  audio_seconds};
    // Asked at every redraw, so that the line follows a resized terminal.
    const int width = console.width();
    console.status(progress_line(figures, width > 0 ? width : DEFAULT_WIDTH));
}
