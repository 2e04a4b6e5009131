// Two doubles in the compiler's vector type: one SSE2 register on the x86-64 baseline, so
// that the plain code is vector code where the autovectoriser would leave it scalar (a
// branch in the loop, lanes taken in reverse). Each lane does what the scalar code does.
#pragma once

#include <cstring>

#include "engine.h"

using RealPair = Real __attribute__((vector_size(16)));

inline RealPair load_pair(const Real* from)
{
    RealPair pair;
    std::memcpy(&pair, from, sizeof pair);
    return pair;
}

inline void store_pair(Real* to, RealPair pair)
{
    std::memcpy(to, &pair, sizeof pair);
}

inline RealPair swapped(RealPair pair)
{
    return __builtin_shufflevector(pair, pair, 1, 0);
}
