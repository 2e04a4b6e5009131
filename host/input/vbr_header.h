// The header frame that encoders put before the audio of a Layer III stream: a Xing or Info
// header (with LAME's extension, when an encoder wrote it) or a VBRI header. It carries the
// frame count and, in LAME's extension, the encoder delay and padding and ReplayGain's figures;
// its own audio is silence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "frame_header.h"
#include "stream_info.h"

namespace mpa_host {

struct VbrFrame {
    VbrHeader header;
    // Only from an extension whose checksum holds.
    std::optional<GaplessInfo> gapless;
    LameReplayGain replay_gain;
};

// What the frame holds, when it is a VBR header frame.
std::optional<VbrFrame> read_vbr_frame(const FrameHeader& header,
                                       std::span<const std::uint8_t> frame);

}  // namespace mpa_host
