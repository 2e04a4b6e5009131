// Frame header parsing.

#include "common.h"

#include "diagnostics.h"

// Bitrates in kbit/s, indexed by lsf, layer - 1 and bitrate index: [0][2][9] is 128. The zeros at
// both ends are never used for a size, as decode_header handles indices 0 and 15 first.
const int32_t tabsel_123[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// Three rates each for MPEG-1, MPEG-2 and MPEG-2.5, in that order.
const int32_t freqs[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

namespace {

// Takes count bits from bit lowest up: header_bits(0xFFFB9064, 12, 4) is 9. count must stay below
// 32.
int32_t header_bits(uint32_t header, int lowest, int count)
{
    return static_cast<int32_t>((header >> lowest) & ((1u << count) - 1));
}

}  // namespace

// Returns 1 when the header is usable and 0 after reporting a fault. On 0, frame may be partly
// filled in.
int decode_header(const EngineState& state, FrameInfo& frame, uint32_t header)
{
    if (header_bits(header, 20, 1)) {
        frame.lsf = 1 - header_bits(header, 19, 1);
        frame.mpeg25 = 0;
    } else {
        frame.lsf = 1;
        frame.mpeg25 = 1;
    }
    // Codes 3, 2 and 1 mean layers I, II and III; the reserved code 0 becomes 4 and is refused
    // below.
    frame.layer = 4 - header_bits(header, 17, 2);

    const int32_t sampling_code = header_bits(header, 10, 2);
    if (sampling_code == 3) {
        engine_message(state, FAULT_RESERVED_SAMPLE_RATE, "Stream error, reserved sampling rate");
        return 0;
    }
    // MPEG-2 with code 0 gives 3 (22050 Hz), MPEG-2.5 with code 1 gives 7 (12000 Hz).
    frame.sample_rate_index = frame.mpeg25 ? 6 + sampling_code : sampling_code + 3 * frame.lsf;

    // Inverted, as a 0 bit in the header means that a CRC follows.
    frame.error_protection = 1 - header_bits(header, 16, 1);
    frame.bitrate_index = header_bits(header, 12, 4);
    frame.padding = header_bits(header, 9, 1);
    frame.extension = header_bits(header, 8, 1);
    frame.mode = header_bits(header, 6, 2);
    frame.mode_ext = header_bits(header, 4, 2);
    frame.copyright = header_bits(header, 3, 1);
    frame.original = header_bits(header, 2, 1);
    frame.emphasis = header_bits(header, 0, 2);
    frame.channels = frame.mode == 3 ? 1 : 2;

    if (frame.bitrate_index == 0) {
        if (!state.free_format) {
            engine_message(state, FAULT_FREE_FORMAT_REFUSED,
                           "Stream error, free format bitrate index not supported");
            return 0;
        }
        // Tested here too, because free format returns before the switch is reached.
        if (frame.layer == 4) {
            engine_message(state, FAULT_UNKNOWN_LAYER, "Stream error, unknown layer type.");
            return 0;
        }
        // The frame assembly measures the frame.
        frame.frame_body_size = FREE_FORMAT_UNMEASURED;
        return 1;
    }
    // Index 15 is forbidden; its table entry of 0 would give a body of -4 to 0 bytes.
    if (frame.bitrate_index == 15) {
        engine_message(state, FAULT_FORBIDDEN_BITRATE, "Stream error, forbidden bitrate index 15");
        return 0;
    }

    const int32_t hz = freqs[frame.sample_rate_index];
    switch (frame.layer) {
    case 1: {
        const int32_t kbps = tabsel_123[frame.lsf][0][frame.bitrate_index];
        frame.frame_body_size = ((kbps * 12000) / hz + frame.padding) * 4 - 4;
        break;
    }
    case 2: {
        const int32_t kbps = tabsel_123[frame.lsf][1][frame.bitrate_index];
        frame.frame_body_size = (kbps * 144000) / hz + frame.padding - 4;
        break;
    }
    case 3: {
        const int32_t kbps = tabsel_123[frame.lsf][2][frame.bitrate_index];
        // Low-rate frames carry half the samples, hence the doubled divisor: 8 kbit/s at 24000 Hz
        // gives 24 bytes, a body of 20.
        frame.frame_body_size = (kbps * 144000) / (hz << frame.lsf) + frame.padding - 4;
        break;
    }
    default:
        engine_message(state, FAULT_UNKNOWN_LAYER, "Stream error, unknown layer type.");
        return 0;
    }
    return 1;
}
