// A host whose values stand at the ends of their ranges gets the same PCM as a careful one,
// with nothing undefined on the way (the sanitizer run of make test watches for that).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "addon_test_host.h"

namespace {

constexpr HeaderBytes STEREO_44100 = {0xFF, 0xFB, 0x90, 0x64};  // Layer III, 128 kbit/s
// Whole frame with its header: 144000 * 128 / 44100, rounded down, without padding. The length
// depends on the bit rate and not on the channels, so the mono frames use it too.
constexpr int STEREO_44100_LENGTH = 417;

struct ClockCase {
    std::string what;
    bigtime_t first_start_time;
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.what; }

class HostClock : public testing::TestWithParam<ClockCase> {};

TEST_P(HostClock, StampsAnywhereInTheRangeLeaveThePcmAlone)
{
    const Bytes frames = silent_frames(STEREO_44100, STEREO_44100_LENGTH, 6);
    const auto decode = [&](bigtime_t first) {
        // Two chunks of the same six frames, stamped 1000 apart. Near the top of the range the six
        // frames last about 156,000 microseconds, far more than the 5000 left, so adding their
        // play time to the stamp would overflow.
        TestHost host({{frames, first}, {frames, first + 1000}});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return the PCM.
        EXPECT_EQ(host.set_input_format(), B_OK);
        host.set_output_format(4 * 1152);
        return host.decode_to_end();
    };
    const Bytes careful = decode(0);
    // Two empty results would compare equal, so the reference must hold PCM before it can prove
    // anything.
    ASSERT_FALSE(careful.empty());
    EXPECT_TRUE(decode(GetParam().first_start_time) == careful);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, HostClock,
    testing::Values(ClockCase{"just below the largest time",
                              std::numeric_limits<bigtime_t>::max() - 5000},
                    ClockCase{"the smallest time", std::numeric_limits<bigtime_t>::min()}),
    [](const testing::TestParamInfo<ClockCase>& info) {
        return info.param.first_start_time < 0 ? "Smallest" : "NearLargest";
    });

}  // namespace
