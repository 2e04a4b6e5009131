/*
 * Checks that EngineState's reservoir holds exactly two halves of RESERVOIR_HALF_SIZE bytes.
 */
#include <gtest/gtest.h>

#include "engine.h"

TEST(Skeleton, EngineRecordHoldsTwoReservoirHalves)
{
    EXPECT_EQ(sizeof(EngineState::reservoir), 2u * RESERVOIR_HALF_SIZE);
}
