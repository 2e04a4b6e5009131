// The times mpadec's --start, --length and --end take, as sox writes them, and the sample
// frames they come to at a stream's sampling rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "time_point.h"

namespace {

struct TimeCase {
    std::string text;
    std::optional<std::uint64_t> at_44100;  // nothing: refused
    std::uint64_t at_8000 = 0;
};

TEST(TimePoint, ComesToTheNearestSampleFrameOrIsRefused)
{
    const TimeCase cases[] = {
        {"0", 0, 0},
        {"1.5", 66150, 12000},
        {"1:02.5", 2756250, 500000},
        {"0:00.001", 44, 8},  // 44.1 rounds down
        {"0.0000114", 1, 0},  // half a sample frame at 44.1 kHz rounds up
        {"1:00:00", 158760000, 28800000},
        {"2:03:04.5", 325656450, 59076000},
        {"75", 3307500, 600000},         // seconds alone may pass a minute
        {"90:00", 238140000, 43200000},  // and minutes an hour where they lead
        {"44100s", 44100, 44100},
        {"0s", 0, 0},
        {"1.000000001", 44100, 8000},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.", std::nullopt},
        {".5", std::nullopt},
        {"1.5e3", std::nullopt},
        {"1:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"1::2", std::nullopt},
        {"1.5s", std::nullopt},
        {"s", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0000000001", std::nullopt},  // past nanoseconds
        {"99999999999999999999", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const auto at = TimePoint::parse(c.text);
        ASSERT_EQ(at.has_value(), c.at_44100.has_value());
        if (at) {
            EXPECT_EQ(at->sample_frames(44100), *c.at_44100);
            EXPECT_EQ(at->sample_frames(8000), c.at_8000);
        }
    }
}

}  // namespace
