// The progress line's text: what it shows, and that it fits the terminal at any width.
#include <gtest/gtest.h>

#include <string>

#include "progress_line.h"

namespace {

// 1.8 of 4.0 MB read in 2 s, 200 s of audio written: 100 x real time, 2.4 s left.
const ProgressFigures HALF_WAY{1800000, 4000000, 2, 8, 2.0, 200.0};

// The text is matched exactly, padding included. A line may fill at most width - 1 columns, so the
// 80-column case is 79 characters long.
struct WidthCase {
    int width;
    const char* line;
};

class ProgressLine : public testing::TestWithParam<WidthCase> {};

TEST_P(ProgressLine, DropsTheLeastTellingFiguresFirst)
{
    EXPECT_EQ(progress_line(HALF_WAY, GetParam().width), GetParam().line);
}

// The bar takes what the other figures leave: at 80 columns they use 68 with its brackets, so it
// gets 11 cells, and 45% of 11 is 4.95, drawn as 4.
INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressLine,
    testing::Values(
        WidthCase{120, " 45%  [=============                 ]  1.8 MB of 4.0 MB  0:02 elapsed  "
                       "100x  0:02 left  2/8 files"},
        WidthCase{80, " 45%  [====       ]  1.8 MB of 4.0 MB  0:02 elapsed  100x  0:02 left  "
                      "2/8 files"},
        WidthCase{60, " 45%  [====     ]  0:02 elapsed  100x  0:02 left  2/8 files"},
        WidthCase{40, " 45%  [======        ]  100x  0:02 left"},
        WidthCase{30, " 45%  [====      ]  0:02 left"}, WidthCase{20, " 45%  0:02 left"},
        WidthCase{12, " 45%"}, WidthCase{3, " 4"}),
    [](const testing::TestParamInfo<WidthCase>& test) {
        return "Columns" + std::to_string(test.param.width);
    });

TEST(ProgressLine, NeverReachesTheLastColumn)
{
    // The zeros matter: no elapsed time, no audio or no total leaves a speed, share or time left
    // with nothing to divide by.
    const ProgressFigures cases[] = {
        HALF_WAY,
        {0, 4000000, 0, 1, 0, 0},               // just begun
        {4000000, 4000000, 8, 8, 3725.0, 1e6},  // done, past an hour
        {123456789, 0, 0, 1, 61.5, 6150.0},     // standard input: no total
    };
    for (const ProgressFigures& figures : cases) {
        // Widths 0 and 1 both demand an empty line. Without the max, width 0 would turn -1 into a
        // huge size_t that any line satisfies.
        for (int width = 0; width <= 200; width++) {
            const std::string line = progress_line(figures, width);
            EXPECT_LE(line.size(), static_cast<std::size_t>(std::max(width - 1, 0)))
                << width << ": " << line;
        }
    }
}

TEST(ProgressLine, WithoutATotalTellsWhatWasReadAndHowFast)
{
    // 61.5 s is cut to 1:01, and 6150 / 61.5 gives 100x. With no total there is no percentage, bar
    // or time left.
    EXPECT_EQ(progress_line({123456789, 0, 0, 1, 61.5, 6150.0}, 80),
              "123.5 MB read  1:01 elapsed  100x");
    // 3725 s is 1 h 2 min 5 s, and 1e6 / 3725 = 268.5 is cut to 268x.
    EXPECT_EQ(progress_line({4000000, 4000000, 8, 8, 3725.0, 1e6}, 80),
              "100%  [===================]  4.0 MB of 4.0 MB  1:02:05 elapsed  268x  8/8 files");
}

}  // namespace
