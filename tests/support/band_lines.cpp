/*
 * Looks up a scale-factor band in bandInfo: long bands are contiguous, while short ones start at
 * the window's offset and step by three.
 */
#include "band_lines.h"

BandLines long_band_lines(int rate, int band)
{
    const BandInfo& bands = bandInfo[rate];
    return {bands.long_start[band], bands.long_start[band + 1] - bands.long_start[band], 1};
}

BandLines short_band_lines(int rate, int band, int window)
{
    const BandInfo& bands = bandInfo[rate];
    return {bands.short_start[band] + window, bands.short_width[band], 3};
}
