// The engine record, input buffering, frame assembly and the Layer III back-step.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "diagnostics.h"
#include "engine_checks.h"
#include "frame_crc.h"
#include "free_format.h"
#include "layer1.h"
#include "layer2.h"
#include "layer3.h"
#include "tabinit.h"

// The bit reader looks up to two bytes past the byte it stands on, the 64-bit BitReader up
// to fifteen; past the last reservoir half those bytes still lie inside the record.
static_assert(offsetof(EngineState, reservoir) + sizeof(EngineState::reservoir) + 15 <=
              sizeof(EngineState));
static_assert(MAX_FRAME_BODY_SIZE <= RESERVOIR_FRAME_ROOM);
static_assert(MAX_FREE_FORMAT_FRAME - 4 <= RESERVOIR_FRAME_ROOM);

namespace {

// Unlinks and releases the oldest node, which must exist.
void release_oldest(EngineState& state)
{
    InputBuffer* node = state.oldest_buffer;
    state.oldest_buffer = node->next;
    if (state.oldest_buffer) {
        state.oldest_buffer->prev = nullptr;
    } else {
        // The chain is empty now. If newest_buffer kept the freed node, append_input would store
        // it as prev of the next one.
        state.newest_buffer = nullptr;
    }
    std::free(node->data);
    std::free(node);
}

int32_t append_input(EngineState& state, const unsigned char* in, int32_t in_size)
{
    if (in_size < 0) {
        engine_message(state, FAULT_HOST_MISUSE, "Bad input size %ld!", static_cast<long>(in_size));
        return MP3_ERR;
    }
    if (in_size == 0) {
        return MP3_OK;
    }
    // The buffered count is an int32; a chunk that would overflow it cannot be held.
    if (in_size > INT32_MAX - state.buffered_bytes) {
        engine_message(state, FAULT_OUT_OF_MEMORY, "Out of memory!");
        return MP3_ERR;
    }
    auto* node = static_cast<InputBuffer*>(std::malloc(sizeof(InputBuffer)));
    if (!node) {
        engine_message(state, FAULT_OUT_OF_MEMORY, "Out of memory!");
        return MP3_ERR;
    }
    node->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(in_size)));
    if (!node->data) {
        std::free(node);
        return MP3_ERR;
    }
    std::memcpy(node->data, in, static_cast<size_t>(in_size));
    node->length = in_size;
    node->pos = 0;
    node->next = nullptr;
    node->prev = state.newest_buffer;
    if (state.oldest_buffer) {
        state.newest_buffer->next = node;
    } else {
        state.oldest_buffer = node;
    }
    state.newest_buffer = node;
    state.buffered_bytes += in_size;
    state.appended_bytes += in_size;
    return MP3_OK;
}

int read_buf_byte(EngineState& state)
{
    for (;;) {
        InputBuffer* node = state.oldest_buffer;
        if (!node) {
            engine_message(state, FAULT_HOST_MISUSE, "Fatal error!");
            return 0;
        }
        if (node->pos < node->length) {
            --state.buffered_bytes;
            return node->data[node->pos++];
        }
        release_oldest(state);
    }
}

// The caller must have made sure that size bytes are buffered, as nothing here tests for an empty
// chain. With size 417 and 100 bytes left in the oldest node, it copies 100, releases the node and
// takes 317 from the next. A node already used up gives a piece of 0 and is released.
void copy_frame_body(EngineState& state, unsigned char* destination, int32_t size)
{
    int32_t copied = 0;
    while (copied < size) {
        InputBuffer* node = state.oldest_buffer;
        const int32_t piece = std::min(size - copied, node->length - node->pos);
        std::memcpy(destination + copied, node->data + node->pos, static_cast<size_t>(piece));
        copied += piece;
        node->pos += piece;
        state.buffered_bytes -= piece;
        if (node->pos == node->length) {
            release_oldest(state);
        }
    }
}

// Byte offset of the buffered input, which must hold it.
unsigned char peek_buffered_byte(const EngineState& state, int32_t offset)
{
    const InputBuffer* node = state.oldest_buffer;
    int32_t left = offset;
    while (left >= node->length - node->pos) {
        left -= node->length - node->pos;
        node = node->next;
    }
    return node->data[node->pos + left];
}

// The pending free-format frame's length, as far as the buffered input shows the next header:
// MP3_NEED_DATA until it does.
int32_t measure_free_format_frame(EngineState& state)
{
    const uint32_t header = state.frame_header;
    const auto byte_at = [&state, header](int32_t offset) -> unsigned char {
        return offset < 4 ? static_cast<unsigned char>(header >> (24 - 8 * offset))
                          : peek_buffered_byte(state, offset - 4);
    };
    const int32_t length =
        free_format_length(header, byte_at, state.buffered_bytes + 4, state.free_format_length);
    if (length == 0) {
        return MP3_NEED_DATA;
    }
    if (length < 0) {
        engine_message(state, FAULT_FREE_FORMAT_UNMEASURED,
                       "Stream error, no free-format frame length up to %ld bytes",
                       static_cast<long>(MAX_FREE_FORMAT_FRAME));
        state.frame_size = 0;
        return MP3_ERR;
    }
    state.free_format_length = length - padding_bytes(header);
    state.frame.frame_body_size = length - 4;
    state.frame_size = length - 4;
    return MP3_OK;
}

void decode_frame(EngineState& state, unsigned char* out, int32_t* done)
{
    switch (state.frame.layer) {
    case 1:
        do_layer1(state, state.frame, out, done);
        state.main_data_available = 0;
        break;
    case 2:
        do_layer2(state, state.frame, out, done);
        state.main_data_available = 0;
        break;
    case 3:
        do_layer3(state, state.frame, out, done);
        break;
    }
}

// A frame of silence in place of one whose protected bits are damaged, which would decode to
// noise. Its main data still enters the reservoir, with what the reservoir held before it, for
// the frames after it. The filters' histories start again from silence, as a silent frame
// leaves them, so that the frame after it does not begin with the tail of the one before the
// damage.
void mute_frame(EngineState& state, unsigned char* out, int32_t* done)
{
    const FrameInfo& frame = state.frame;
    engine_message(state, FAULT_CRC, "CRC check failed: the frame is muted");
    const int32_t samples = frame.layer == 1 ? 384 : frame.layer == 3 && frame.lsf ? 576 : 1152;
    const int32_t bytes = samples * frame.channels * sample_bytes(state.sample_format);
    std::memset(out + *done, 0, static_cast<size_t>(bytes));
    *done += bytes;
    if (frame.layer == 3) {
        skip_bits(state, 8 * III_side_info_bytes(frame));
        III_carry_main_data(state, frame);
    } else {
        state.main_data_available = 0;
    }
    std::memset(state.overlap, 0, sizeof state.overlap);
    std::memset(state.synth_history, 0, sizeof state.synth_history);
}

}  // namespace

// Fills global tables rather than a record. Dequantising reads them, so this must run before the
// first frame is decoded.
void InitTelvar()
{
    make_decode_tables(OUTPUT_SCALE);
    init_layer2();
    init_layer3(32);
}

// The chain pointers are overwritten, not released, so a record that still holds input needs
// ExitMP3 first.
void InitMP3(EngineState& state)
{
    // Zero bytes leave the chain empty, no header pending and silent histories.
    std::memset(&state, 0, sizeof state);
    state.prev_frame_size = -1;
    state.synth_offset = 1;
}

void ExitMP3(EngineState& state)
{
    ENGINE_CHECK(chain_holds_buffered_bytes(state));
    while (state.oldest_buffer) {
        release_oldest(state);
    }
    // An empty chain keeps a second ExitMP3 harmless.
    state.buffered_bytes = 0;
}

int32_t decodeMP3(EngineState& state, const unsigned char* in, int32_t in_size, unsigned char* out,
                  int32_t out_size, int32_t* done)
{
    ENGINE_CHECK(chain_holds_buffered_bytes(state));
    if (out_size < MAX_FRAME_SAMPLES * sample_bytes(state.sample_format)) {
        engine_message(state, FAULT_HOST_MISUSE, "To less out space");
        return MP3_ERR;
    }
    if (in && append_input(state, in, in_size) != MP3_OK) {
        return MP3_ERR;
    }

    if (state.frame_size == 0) {
        if (state.buffered_bytes < 4) {
            return MP3_NEED_DATA;
        }
        state.frame_start = state.appended_bytes - state.buffered_bytes;
        uint32_t header = 0;
        for (int i = 0; i < 4; ++i) {
            header = header << 8 | static_cast<uint32_t>(read_buf_byte(state));
        }
        if (!decode_header(state, state.frame, header)) {
            return MP3_ERR;
        }
        state.frame_header = header;
        state.frame_size = state.frame.frame_body_size;
    }
    if (state.frame_size == FREE_FORMAT_UNMEASURED) {
        const int32_t measured = measure_free_format_frame(state);
        if (measured != MP3_OK) {
            return measured;
        }
    }
    if (state.frame.frame_body_size > state.buffered_bytes) {
        return MP3_NEED_DATA;
    }

    state.read_pointer = &state.reservoir[state.reservoir_half][RESERVOIR_BACKSTEP_ROOM];
    state.reservoir_half ^= 1;
    state.bit_index = 0;
    copy_frame_body(state, state.read_pointer, state.frame_size);

    *done = 0;
    const bool muted = state.check_crc && state.frame.error_protection &&
                       !frame_crc_holds(state.frame_header, state.read_pointer, state.frame_size);
    if (state.frame.error_protection) {
        getbits(state, 16);
    }
    if (muted) {
        mute_frame(state, out, done);
    } else {
        decode_frame(state, out, done);
    }
    ENGINE_CHECK(reader_in_half(state, state.reservoir_half ^ 1));

    state.prev_frame_size = state.frame_size;
    state.frame_size = 0;
    return MP3_OK;
}

int set_pointer(EngineState& state, int32_t backstep)
{
    // Only genuine main data at the end of the previous body may be reached, and never
    // more than the room before the current body.
    if (backstep < 0 || backstep > state.main_data_available ||
        backstep >= RESERVOIR_BACKSTEP_ROOM) {
        engine_message(state, FAULT_STEP_BACK, "Can't step back %ld!", static_cast<long>(backstep));
        return -1;
    }
    state.read_pointer -= backstep;
    ENGINE_CHECK(reader_in_half(state, state.reservoir_half ^ 1));
    if (backstep != 0) {
        const unsigned char* previous_body =
            &state.reservoir[state.reservoir_half][RESERVOIR_BACKSTEP_ROOM];
        ENGINE_CHECK(state.prev_frame_size - backstep >= -RESERVOIR_BACKSTEP_ROOM);
        std::memcpy(state.read_pointer, previous_body + state.prev_frame_size - backstep,
                    static_cast<size_t>(backstep));
    }
    state.bit_index = 0;
    return 0;
}
