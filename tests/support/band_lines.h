// The lines of one scale-factor band as the Layer III stages address them.
#pragma once

#include "layer3.h"

// count lines from first, step apart.
struct BandLines {
    int first;
    int count;
    int step;
};

BandLines long_band_lines(int rate, int band);

// Short bands interleave their three windows line by line.
BandLines short_band_lines(int rate, int band, int window);
