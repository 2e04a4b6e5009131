// The Layer II bit-allocation tables and the choice of one for a frame: plain data, which the
// frame decoder and the CRC check share.
#pragma once

#include "engine.h"

extern const AllocEntry alloc_0[288];
extern const AllocEntry alloc_1[300];
extern const AllocEntry alloc_2[80];
extern const AllocEntry alloc_3[112];
extern const AllocEntry alloc_4[196];

struct AllocTable {
    const AllocEntry* entries;
    int sblimit;  // the subbands it allocates
};

// The table of a frame: MPEG-1 picks it by the sampling rate (its sample_rate_index, 0 to 2)
// and the bit rate per channel, which a free-format frame (bitrate_index 0) gives by its
// length without padding; MPEG-2 and MPEG-2.5 (lsf) have one.
AllocTable II_alloc_table(int lsf, int sample_rate_index, int channels, int bitrate_index,
                          int32_t unpadded_length);
