// Stand-in for the Media Kit records and constants that cross the decoder interface.
#pragma once

#include "support_defs.h"

enum media_type : int32 {
    B_MEDIA_NO_TYPE = 0,
    B_MEDIA_RAW_AUDIO = 1,
    B_MEDIA_ENCODED_AUDIO = 2,
};

// Raw audio sample formats; the low four bits give the bytes of one sample.
constexpr uint32 B_AUDIO_FLOAT = 0x24;  // 32-bit float, full scale -1.0 .. 1.0
constexpr uint32 B_AUDIO_INT = 0x4;     // 32-bit signed
constexpr uint32 B_AUDIO_SHORT = 0x2;   // 16-bit signed
constexpr uint32 B_AUDIO_UCHAR = 0x11;  // 8-bit unsigned, 128 the middle
constexpr uint32 B_AUDIO_CHAR = 0x1;    // 8-bit signed
constexpr uint32 B_AUDIO_SIZE_MASK = 0xF;
constexpr uint32 B_MEDIA_BIG_ENDIAN = 1;
constexpr uint32 B_MEDIA_LITTLE_ENDIAN = 2;
constexpr uint32 B_CHANNEL_LEFT = 1;
constexpr uint32 B_CHANNEL_RIGHT = 2;

struct media_raw_audio_format {
    float frame_rate;
    uint32 channel_count;
    uint32 format;
    uint32 byte_order;
    uint32 buffer_size;
    uint32 channel_mask;
};

struct media_format {
    media_type type;
    union {
        media_raw_audio_format raw_audio;
    } u;
};

struct media_audio_header {
    float frame_rate;
    uint32 channel_count;
};

struct media_header {
    media_type type;
    uint32 size_used;
    bigtime_t start_time;
    union {
        media_audio_header raw_audio;
    } u;
};

struct media_decode_info {
    bigtime_t time_to_decode;
};
