/*
 * Reads a time typed as text into an integer count and a number of decimals, and turns that into
 * sample frames once the sampling rate is known. TimePoint::parse splits the text with fields and
 * checks each piece with digits, so nothing goes through floating point; sample_frames rounds just
 * once, at the end.
 */
#include "time_point.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace {

// Fractions finer than a nanosecond say nothing at any sampling rate.
constexpr int MAX_DECIMALS = 9;
// Times beyond this (136 years) are not times of a stream; with nine decimals they still fit.
constexpr std::uint64_t MAX_WHOLE = std::uint64_t{1} << 32;
constexpr std::uint64_t MAX_FRAMES = std::uint64_t{1} << 62;

// The whole text has to be digits: an empty piece, a sign, a space or a trailing letter gives
// nothing, as does a value above max or too large for 64 bits.
std::optional<std::uint64_t> digits(std::string_view text, std::uint64_t max = MAX_WHOLE)
{
    std::uint64_t value = 0;
    const auto end = text.data() + text.size();
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || value > max)
        return std::nullopt;
    return value;
}

// Keeps empty pieces, so "1::5" gives "1", "" and "5", and digits then refuses the middle one. The
// result has at least one piece, which parse relies on when it takes the last.
std::vector<std::string_view> fields(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos;
         colon = text.find(':')) {
        parts.push_back(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    parts.push_back(text);
    return parts;
}

}  // namespace

std::optional<TimePoint> TimePoint::parse(const std::string& text)
{
    const std::string_view whole(text);
    // The suffix marks whole frames only: "1.5s" and "1:00s" fail in digits.
    if (whole.ends_with('s')) {
        const auto frames = digits(whole.substr(0, whole.size() - 1), MAX_FRAMES);
        return frames ? std::optional(TimePoint(*frames, 0, true)) : std::nullopt;
    }
    const auto parts = fields(whole);
    if (parts.size() > 3)
        return std::nullopt;
    // The seconds, with their fraction, come last; minutes and hours before them.
    std::string_view seconds = parts.back();
    std::string_view fraction;
    if (const auto point = seconds.find('.'); point != std::string_view::npos) {
        fraction = seconds.substr(point + 1);
        seconds = seconds.substr(0, point);
        // Nine digits reach at most 999999999, below the default limit of digits, so that limit
        // refuses no fraction.
        if (fraction.empty() || fraction.size() > MAX_DECIMALS || !digits(fraction))
            return std::nullopt;
    }
    const auto whole_seconds = digits(seconds);
    // Seconds on their own may pass 59: "90" is a time, "1:90" is not.
    if (!whole_seconds || (parts.size() > 1 && *whole_seconds >= 60))
        return std::nullopt;
    std::uint64_t total = *whole_seconds;
    std::uint64_t unit = 60;
    // Goes from the field before the seconds back to the first: "1:02:03" starts at 3, adds 2 *
    // 60, then 1 * 3600, and gives 3723.
    for (std::size_t i = parts.size() - 1; i-- > 0; unit *= 60) {
        const auto value = digits(parts[i]);
        // Minutes below hours stay under 60; the first field may hold any count.
        if (!value || (i > 0 && *value >= 60))
            return std::nullopt;
        total += *value * unit;
    }
    if (total > MAX_WHOLE)
        return std::nullopt;
    std::uint64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); i++)
        scale *= 10;
    const std::uint64_t fraction_value = fraction.empty() ? 0 : *digits(fraction);
    // "1:02.5" becomes 62 * 10 + 5 = 625 with one decimal.
    return TimePoint(total * scale + fraction_value, static_cast<int>(fraction.size()), false);
}

std::uint64_t TimePoint::sample_frames(int sample_rate) const
{
    if (in_frames)
        return count;
    // A count with nine decimals times a sampling rate can pass 64 bits, hence the 128-bit
    // product.
    unsigned __int128 scale = 1;
    for (int i = 0; i < decimals; i++)
        scale *= 10;
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(count) * static_cast<unsigned>(sample_rate);
    // Adding half the scale rounds to the nearest frame, halves upwards: 0.0001 s at 44100 Hz is
    // (44100 + 5000) / 10000 = 4.
    return static_cast<std::uint64_t>((scaled + scale / 2) / scale);
}
