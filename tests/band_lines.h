// The lines of one scale-factor band as the Layer III stages address them.
#pragma once

#include "layer3.h"

// count lines from first, step apart.
struct BandLines {
    int first;
    int count;
    int step;
};

inline BandLines long_band_lines(int rate, int band)
{
    const BandInfo& bands = bandInfo[rate];
    return {bands.long_start[band], bands.long_start[band + 1] - bands.long_start[band], 1};
}

// Short bands interleave their three windows line by line.
inline BandLines short_band_lines(int rate, int band, int window)
{
    const BandInfo& bands = bandInfo[rate];
    return {bands.short_start[band] + window, bands.short_width[band], 3};
}
