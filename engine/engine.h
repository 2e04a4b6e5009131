// The decoding engine: the per-instance record, the frame record and the
// frame-level entry points. Every engine function takes the engine record first.
#pragma once

#include <cstdint>

#include "frame_fault.h"

using Real = double;

constexpr int SUBBAND_COUNT = 32;
constexpr int LINES_PER_SUBBAND = 18;

// Results of decodeMP3.
constexpr int32_t MP3_OK = 0;         // one frame decoded
constexpr int32_t MP3_NEED_DATA = 1;  // the next whole frame is not buffered yet
constexpr int32_t MP3_ERR = -1;       // bad header, output room too small, out of memory

// The samples decodeMP3 writes, as EngineState::sample_format says.
// 16-bit signed: the synthesis sums saturated and truncated toward zero.
constexpr int32_t SAMPLES_INT16 = 0;
// 32-bit float, full scale 1.0: the sums over 32768, neither clipped nor made whole, each
// rounded toward zero to a float's 24 bits, so that truncating 32768 times it toward zero
// and saturating gives exactly the 16-bit sample.
constexpr int32_t SAMPLES_FLOAT32 = 1;

constexpr int32_t sample_bytes(int32_t sample_format)
{
    return sample_format == SAMPLES_FLOAT32 ? 4 : 2;
}

// Output room one frame may need: 1152 sample frames x 2 channels, of 16-bit samples and of
// floats. decodeMP3 decodes one frame per call.
constexpr int32_t MAX_FRAME_SAMPLES = 2304;
constexpr int32_t MAX_FRAME_PCM_BYTES = MAX_FRAME_SAMPLES * sample_bytes(SAMPLES_INT16);
constexpr int32_t MAX_FLOAT_FRAME_PCM_BYTES = MAX_FRAME_SAMPLES * sample_bytes(SAMPLES_FLOAT32);

// Each reservoir half: room for main data stepped back from the previous frame,
// then room for the frame body.
constexpr int RESERVOIR_BACKSTEP_ROOM = 512;
constexpr int RESERVOIR_FRAME_ROOM = 8192;
constexpr int RESERVOIR_HALF_SIZE = RESERVOIR_BACKSTEP_ROOM + RESERVOIR_FRAME_ROOM;
// The largest body a usable header announces: MPEG-2.5 Layer II, 160 kbit/s, 8000 Hz, padded.
constexpr int32_t MAX_FRAME_BODY_SIZE = 2877;
// The body size of a free-format header whose frame is not measured yet.
constexpr int32_t FREE_FORMAT_UNMEASURED = -1;

// One entry of a Layer II bit-allocation table.
struct AllocEntry {
    int16_t bits;
    int16_t level_code;
};

// The parsed frame header and the per-frame parameters derived from it.
struct FrameInfo {
    int32_t channels;
    int32_t joint_bound;
    int32_t lsf;
    int32_t mpeg25;
    int32_t layer;
    int32_t error_protection;
    int32_t bitrate_index;
    int32_t sample_rate_index;
    int32_t padding;
    int32_t extension;
    int32_t mode;
    int32_t mode_ext;
    int32_t copyright;
    int32_t original;
    int32_t emphasis;
    int32_t frame_body_size;
    int32_t II_sblimit;
    const AllocEntry* alloc_table;
};

// One node of the input chain: a private copy of one input chunk.
struct InputBuffer {
    unsigned char* data;
    int32_t length;
    int32_t pos;
    InputBuffer* next;  // newer
    InputBuffer* prev;  // older
};

// Receives one diagnostic line of an engine record, without its newline, and why the engine
// wrote it; cookie is the value given with the sink.
typedef void (*EngineDiagnosticSink)(FrameFault fault, const char* line, void* cookie);

struct EngineState {
    InputBuffer* newest_buffer;
    InputBuffer* oldest_buffer;
    int32_t buffered_bytes;
    int32_t frame_size;       // body size of the pending header; 0: none pending
    int32_t prev_frame_size;  // body size of the last decoded frame; -1: none yet
    FrameInfo frame;
    unsigned char reservoir[2][RESERVOIR_HALF_SIZE];
    Real overlap[2][2][SUBBAND_COUNT * LINES_PER_SUBBAND];
    int32_t overlap_half[2];
    int32_t reservoir_half;
    // [channel][half]: 16 columns of 17 rows, 20 apart (decode_i386.h).
    alignas(32) Real synth_history[2][2][16 * 20];
    int32_t synth_offset;
    int32_t bit_index;
    unsigned char* read_pointer;
    // Bytes of genuine Layer III main data that end at the end of the previous
    // frame's body, contiguous in its half: the most a back-step may reach.
    // 0 after InitMP3 and after Layer I/II frames; the Layer III driver sets it.
    int32_t main_data_available;
    // SAMPLES_INT16 or SAMPLES_FLOAT32; InitMP3 leaves SAMPLES_INT16, which the caller may
    // change between frames.
    int32_t sample_format;
    // Non-zero: a protected frame whose CRC word fails decodes to silence (after a message);
    // InitMP3 leaves 0, where CRC words are skipped unchecked.
    int32_t check_crc;
    // The header word of the pending frame.
    uint32_t frame_header;
    // Non-zero: a free-format header (bitrate index 0) is taken, its frame measured to the next
    // header in the input; InitMP3 leaves 0, where it is refused.
    int32_t free_format;
    // The stream's free-format frame length without padding, once measured; 0 before.
    int32_t free_format_length;
    // Where the record's diagnostic lines go; null: standard error.
    EngineDiagnosticSink diagnostic_sink;
    void* diagnostic_cookie;
    // Bytes appended since InitMP3, and of them those before the header of the frame being
    // decoded (or last decoded): where that frame lies in the input.
    int64_t appended_bytes;
    int64_t frame_start;
};

void InitTelvar();
// Sets up a record with no diagnostic sink; set one after it.
void InitMP3(EngineState& state);
void ExitMP3(EngineState& state);
// Sends the record's diagnostic lines, one call per line, to sink with cookie; a null sink
// sends them to standard error again.
void set_diagnostic_sink(EngineState& state, EngineDiagnosticSink sink, void* cookie);
// Appends in (when not null) and decodes at most one frame into out, which must have room
// for the largest frame of the sample format; *done receives the PCM bytes written when
// the result is MP3_OK.
int32_t decodeMP3(EngineState& state, const unsigned char* in, int32_t in_size, unsigned char* out,
                  int32_t out_size, int32_t* done);
// Moves the reader back by backstep bytes and lays the previous frame's last backstep
// bytes there. Returns 0, or -1 (after a message) when backstep is negative, exceeds
// main_data_available or does not fit the room before the body.
int set_pointer(EngineState& state, int32_t backstep);
