/*
 * Formats the status lines for decoding and for playing, each cut to one column less than the
 * terminal's width. The progress line is a row of ranked pieces, of which the lowest is dropped
 * until the rest fit, and the bar fills the room left over. The playing line keeps its figures and
 * shortens the name instead. Widths are counted in bytes.
 */
#include "progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t MIN_BAR = 10;  // brackets included
constexpr std::size_t MAX_BAR = 32;
constexpr std::string_view GAP = "  ";

// Decimal units: 250000 gives "250 kB" and 2500000 gives "2.5 MB".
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

std::string clock_text(double seconds)
{
    // Cuts fractions off and takes negative times as 0: 59.9 gives "0:59" and 3725.9 gives
    // "1:02:05".
    const auto whole = static_cast<long long>(std::max(seconds, 0.0));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

namespace {

// Needs a width of at least 2 and a fraction from 0 to 1, or the unsigned sizes would wrap. A
// width of 32 at 0.5 has 30 places inside, 15 of them filled.
std::string bar(double fraction, std::size_t width)
{
    const std::size_t inside = width - 2;
    const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(inside));
    return '[' + std::string(filled, '=') + std::string(inside - filled, ' ') + ']';
}

// One figure of the line; the bar's text is made once its width is known.
struct Piece {
    std::string text;
    int rank;  // the least telling goes first when the line is too wide
    bool is_bar = false;
};

constexpr int BAR_RANK = 4;

}  // namespace

std::string progress_line(const ProgressFigures& figures, int width)
{
    const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    const bool known = figures.total_bytes > 0;
    const double fraction = known ? std::min(1.0, static_cast<double>(figures.bytes_read) /
                                                      static_cast<double>(figures.total_bytes))
                                  : 0;

    // Pieces appear in the order they are added, but are dropped by rank: amounts first, then
    // elapsed time, files, speed, the bar and time left. The percentage goes last.
    std::vector<Piece> pieces;
    if (known) {
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
        pieces.push_back({percent, 6});
        pieces.push_back({"", BAR_RANK, true});
        pieces.push_back({amount(figures.bytes_read) + " of " + amount(figures.total_bytes), 0});
    } else {
        pieces.push_back({amount(figures.bytes_read) + " read", 0});
    }
    pieces.push_back({clock_text(figures.elapsed_seconds) + " elapsed", 1});
    if (figures.elapsed_seconds > 0 && figures.audio_seconds > 0) {
        char speed[32];
        std::snprintf(speed, sizeof speed, "%.0fx",
                      figures.audio_seconds / figures.elapsed_seconds);
        pieces.push_back({speed, 3});
    }
    // Some bytes must have been read, as the fraction is divided by. It assumes the pace so far:
    // 30 s for a quarter leaves 30 * 0.75 / 0.25 = 90 s.
    if (known && figures.bytes_read > 0 && fraction < 1) {
        const double left = figures.elapsed_seconds * (1 - fraction) / fraction;
        pieces.push_back({clock_text(left) + " left", 5});
    }
    if (figures.files > 1)
        pieces.push_back(
            {std::to_string(figures.files_done) + "/" + std::to_string(figures.files) + " files",
             2});

    for (;;) {
        std::size_t used = 0;
        bool has_bar = false;
        for (const Piece& piece : pieces) {
            used += piece.text.size();
            has_bar = has_bar || piece.is_bar;
        }
        // The bar's text is empty here, so used holds its gap but not its width. With 79 columns
        // of room and 60 used, the bar gets 19.
        used += (pieces.size() - 1) * GAP.size();
        const std::size_t bar_width = std::min(MAX_BAR, room > used ? room - used : 0);
        // A bar must get its least width; without one the text alone must fit. A single piece is
        // accepted at any width and cut below, so the loop ends and the list never becomes empty.
        if (pieces.size() == 1 || (has_bar ? bar_width >= MIN_BAR : used <= room)) {
            std::string line;
            for (const Piece& piece : pieces) {
                if (!line.empty())
                    line += GAP;
                line += piece.is_bar ? bar(fraction, bar_width) : piece.text;
            }
            return line.substr(0, room);
        }
        pieces.erase(
            std::min_element(pieces.begin(), pieces.end(),
                             [](const Piece& a, const Piece& b) { return a.rank < b.rank; }));
    }
}

std::string playing_line(const PlayingFigures& figures, int width)
{
    std::string line = std::to_string(figures.track) + "/" + std::to_string(figures.tracks) + " " +
                       clock_text(figures.seconds);
    if (figures.length_seconds)
        line += " / " + clock_text(*figures.length_seconds);
    if (figures.paused)
        line += "  paused";
    const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
    // The name gets what room is left before the figures, cut at its start where it must be.
    if (line.size() + 2 >= room)
        return line.substr(0, room);
    std::string name = figures.name;
    const std::size_t name_room = room - line.size() - 2;
    // With 10 bytes of room a longer name becomes "..." and its last 7 bytes. With 3 or fewer the
    // dots would leave nothing of it, so it is left out.
    if (name.size() > name_room)
        name = name_room > 3 ? "..." + name.substr(name.size() - (name_room - 3)) : "";
    return name.empty() ? line : name + std::string(GAP) + line;
}
