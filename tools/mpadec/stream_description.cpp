/*
 * Turns the library's enums into fixed display words and a sample count into seconds. The switches
 * have no default, so a compiler can warn of an enumerator left out; the return after each serves
 * a value that matches no case.
 */
#include "stream_description.h"

std::string version_name(mpeg_audio::MpegVersion version)
{
    switch (version) {
    case mpeg_audio::MpegVersion::mpeg1:
        return "MPEG-1";
    case mpeg_audio::MpegVersion::mpeg2:
        return "MPEG-2";
    case mpeg_audio::MpegVersion::mpeg25:
        return "MPEG-2.5";
    }
    return "MPEG";
}

std::string mode_name(mpeg_audio::ChannelMode mode)
{
    switch (mode) {
    case mpeg_audio::ChannelMode::stereo:
        return "stereo";
    case mpeg_audio::ChannelMode::joint_stereo:
        return "joint stereo";
    case mpeg_audio::ChannelMode::dual_channel:
        return "dual channel";
    case mpeg_audio::ChannelMode::single_channel:
        return "single channel";
    }
    return "single channel";
}

std::string vbr_header_name(mpeg_audio::VbrHeaderKind kind)
{
    switch (kind) {
    case mpeg_audio::VbrHeaderKind::xing:
        return "Xing";
    case mpeg_audio::VbrHeaderKind::info:
        return "Info";
    case mpeg_audio::VbrHeaderKind::vbri:
        return "VBRI";
    }
    return "VBR";
}

double duration_seconds(const mpeg_audio::Facts& facts)
{
    // The cast keeps the fraction: 66150 samples at 44100 Hz give 1.5 seconds, where whole-number
    // division would give 1.
    return static_cast<double>(facts.samples) / facts.sample_rate;
}
