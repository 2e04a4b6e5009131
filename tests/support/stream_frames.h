// The frames of a stream of frames alone (no tags, no junk), and the stream rewritten to free
// format.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "addon_test_host.h"
#include "crc_check.h"
#include "frame_header.h"

struct FramePosition {
    std::size_t offset;
    std::size_t length;
};

std::vector<FramePosition> frames_of(const Bytes& stream);

// The stream with frames from `first` to `last` (exclusive) rewritten to free format (bit-rate
// index 0), their CRC words made anew.
Bytes to_free_format(const Bytes& stream, std::size_t first = 0, std::size_t last = SIZE_MAX);
