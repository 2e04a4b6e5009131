#include "progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);
constexpr int BAR_WIDTH = 30;

std::string amount(std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1000000)
        std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(Console& console, std::uint64_t total_bytes, std::size_t files)
    : console(console), total(total_bytes), files(files)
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

void ProgressBar::file_done()
{
    files_done++;
    draw(true);
}

void ProgressBar::draw(bool now)
{
    const std::lock_guard guard(lock);
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_draw < REDRAW_INTERVAL)
        return;
    last_draw = time;

    const std::uint64_t read = done;
    std::string line;
    if (total > 0) {
        const double fraction =
            std::min(1.0, static_cast<double>(read) / static_cast<double>(total));
        const int filled = static_cast<int>(fraction * BAR_WIDTH);
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%% ", static_cast<int>(fraction * 100));
        line = percent;
        line += '[' + std::string(static_cast<std::size_t>(filled), '=') +
                std::string(static_cast<std::size_t>(BAR_WIDTH - filled), ' ') + "] ";
        line += amount(read) + " of " + amount(total);
    } else {
        line = amount(read) + " read";
    }
    if (files > 1)
        line += "  " + std::to_string(files_done.load()) + "/" + std::to_string(files) + " files";
    console.status(line);
}
