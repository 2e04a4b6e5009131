// Why a decoder says what it says: the engine's faults in a frame, the add-on's, and the
// few that concern no frame. The add-on's event records carry them to the host.
#pragma once

#include <stdint.h>

enum FrameFault : int32_t {
    FAULT_NONE = 0,  // nothing went wrong: a frame decoded, or the format it announces
    // The frame's header names no frame the engine decodes: the frame is lost.
    FAULT_RESERVED_SAMPLE_RATE = 1,
    FAULT_FREE_FORMAT_REFUSED = 2,
    FAULT_UNKNOWN_LAYER = 3,
    FAULT_FORBIDDEN_BITRATE = 4,
    FAULT_FREE_FORMAT_UNMEASURED = 5,
    // Layer III side information and main data.
    FAULT_BIG_VALUES_CLAMPED = 6,  // decoding goes on
    FAULT_BLOCK_TYPE = 7,          // lost
    FAULT_BAND_CLAMPED = 8,        // decoding goes on
    FAULT_MAIN_DATA_OVERRUN = 9,   // lost: the Huffman data overruns its granule
    FAULT_STEP_BACK = 10,          // lost: its main data begins before what the engine holds
    // Layer II.
    FAULT_STEREO_BOUNDARY_CLAMPED = 11,  // decoding goes on
    FAULT_ALLOCATION_OVERRUN = 12,       // lost: the frame cannot hold its allocation
    FAULT_CRC = 13,                      // the frame's CRC word fails: it decodes to silence
    // The add-on's.
    FAULT_CHUNK_OUT_OF_SYNC = 14,  // a chunk dropped: it does not begin with three frames
    FAULT_SYNC_FAILED = 15,        // too many chunks dropped one after the other
    FAULT_DECODE_FAILED = 16,      // the engine gave up on its input ...
    FAULT_ENGINE_RESET = 17,       // ... and starts again, what it held lost
    // About no frame.
    FAULT_SOURCE_ENDED = 18,    // the chunk source has no more chunks, or failed
    FAULT_NO_FIRST_FRAME = 19,  // SetInputFormat decoded no frame
    FAULT_HOST_MISUSE = 20,     // a call out of order or with a buffer too small
    FAULT_OUT_OF_MEMORY = 21,
};
