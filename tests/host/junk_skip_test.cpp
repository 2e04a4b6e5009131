// The block-at-a-time walk through junk: it must stop at every place where a frame header or
// a tag can start, whichever lane of a block that falls in, and may pass over near misses.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "junk_skip.h"

using namespace mpa_host;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct StartCase {
    const char* name;
    std::uint8_t first;
    std::uint8_t second;
    bool starts;  // a header or a tag can start with these two bytes
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class JunkSkip : public testing::TestWithParam<StartCase> {};

// Two bytes at every place of three blocks' worth of zeros, the last place included, where
// only the first byte is there to judge.
TEST_P(JunkSkip, StopsAtEveryStartAndOnlyThere)
{
    constexpr std::size_t SIZE = 50;
    for (std::size_t at = 0; at < SIZE; at++) {
        Bytes junk(SIZE, 0);
        junk[at] = GetParam().first;
        if (at + 1 < SIZE)
            junk[at + 1] = GetParam().second;
        const bool last = at + 1 == SIZE;
        EXPECT_EQ(junk_before_candidate(junk), GetParam().starts || last ? at : SIZE) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, JunkSkip,
    testing::Values(
        StartCase{"FrameSync", 0xFF, 0xE0, true}, StartCase{"FrameSyncFull", 0xFF, 0xFB, true},
        StartCase{"Id3v2", 'I', 'D', true}, StartCase{"Ape", 'A', 'P', true},
        StartCase{"Id3v1", 'T', 'A', true}, StartCase{"SyncBitMissing", 0xFF, 0xDF, false},
        StartCase{"TwoOnesOnly", 0xFF, 0xC0, false}, StartCase{"NotId3", 'I', 'E', false},
        StartCase{"NotApe", 'A', 'Q', false}, StartCase{"NotTag", 'T', 'B', false}),
    [](const testing::TestParamInfo<StartCase>& test) { return test.param.name; });

TEST(JunkSkip, NothingToSkipInNothing)
{
    EXPECT_EQ(junk_before_candidate({}), 0u);
}

}  // namespace
