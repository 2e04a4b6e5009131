// What reading a stream learns about it, without decoding: the facts `mpadec --info`
// shows and the gapless trimming uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mpeg-audio-decoder/mpeg_audio.hpp>

#include "damage_tally.h"
#include "frame_header.h"
#include "tag_fields.h"

namespace mpa_host {

// The values the public API shows as they are.
using mpeg_audio::LameReplayGain;
using mpeg_audio::Tag;
using mpeg_audio::VbrHeader;
using mpeg_audio::VbrHeaderKind;

// The encoder delay and padding of a LAME tag, in samples.
struct GaplessInfo {
    int encoder_delay = 0;
    int padding = 0;
};

// The first place where the sampling rate changes. One output cannot follow it, so decoding
// stops there with an error that says so (the message). Where the channel count first changes
// is told the same way, but the output goes on in the channel count it has.
using mpeg_audio::FormatChange;

// The first place where the layer changes while the sampling rate goes on.
// The stream that the first frame begins ends there, and a LAME tag describes that stream.
struct LayerChange : FormatChange {
    std::uint64_t frames_before = 0;
};

struct StreamInfo {
    FrameHeader first;  // the first audio frame
    int mode = 0;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    bool crc = false;   // the first audio frame carries a CRC word
    bool variable_bitrate = false;
    double average_bitrate_kbps = 0;
    std::uint64_t frames = 0;     // audio frames, a VBR header frame not counted
    std::uint64_t samples = 0;    // per channel, before gapless trimming
    double duration_seconds = 0;  // after gapless trimming when the stream says how
    std::optional<VbrHeader> vbr_header;
    std::optional<GaplessInfo> gapless;
    LameReplayGain replay_gain;
    std::vector<Tag> tags;
    TagsRead tag_fields;  // the text of the tags that count
    std::optional<FormatChange> format_change;
    std::optional<FormatChange> channel_change;
    int most_channels = 0;  // of the frames before a change of sampling rate
    std::optional<LayerChange> layer_change;
    DamageTally
        left_out;  // frames with damaged headers, left out (a frame cut by the input's end is no damage)
};

}  // namespace mpa_host
