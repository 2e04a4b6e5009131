/*
 * Copies what the frame reader has learnt of a stream into the public facts, turning the host's
 * enumerations into the library's. The result is partial: samples, untrimmed_samples and estimated
 * are left for Stream::State::facts, which calls this and then fills them in.
 */
#include "library_facts.h"

namespace {

mpeg_audio::Version version_of(MpegVersion version)
{
    switch (version) {
    case MpegVersion::mpeg1:
        return mpeg_audio::Version::mpeg1;
    case MpegVersion::mpeg2:
        return mpeg_audio::Version::mpeg2;
    // MPEG-2.5 has no case of its own, so a value added to the host's enumeration would be
    // reported as MPEG-2.5 too.
    default:
        return mpeg_audio::Version::mpeg25;
    }
}

mpeg_audio::VbrHeaderKind kind_of(::VbrHeaderKind kind)
{
    switch (kind) {
    case ::VbrHeaderKind::xing:
        return mpeg_audio::VbrHeaderKind::xing;
    case ::VbrHeaderKind::info:
        return mpeg_audio::VbrHeaderKind::info;
    default:
        return mpeg_audio::VbrHeaderKind::vbri;
    }
}

}  // namespace

mpeg_audio::Facts facts_of(const StreamInfo& learnt)
{
    mpeg_audio::Facts facts;
    facts.version = version_of(learnt.first.version);
    facts.layer = learnt.first.layer;
    facts.sample_rate = learnt.first.sample_rate;
    facts.channels = learnt.first.channels;
    // A plain cast, unlike the two switches above: it holds only while both enumerations give each
    // mode the same number.
    facts.mode = static_cast<mpeg_audio::ChannelMode>(learnt.mode);
    facts.bitrate_kbps = learnt.first.bitrate_kbps;
    facts.crc = learnt.crc;
    facts.variable_bitrate = learnt.variable_bitrate;
    facts.average_bitrate_kbps = learnt.average_bitrate_kbps;
    // Without gapless data both fields stay unset, which the C API reports as -1, apart from a
    // delay of 0.
    if (learnt.gapless) {
        facts.encoder_delay = learnt.gapless->encoder_delay;
        facts.padding = learnt.gapless->padding;
    }
    for (const TagInfo& tag : learnt.tags)
        facts.tags.push_back({tag.kind, tag.offset, tag.size});
    if (const auto& vbr = learnt.vbr_header)
        facts.vbr_header = mpeg_audio::VbrHeader{kind_of(vbr->kind), vbr->frames, vbr->bytes};
    if (const auto& change = learnt.format_change)
        facts.format_change = mpeg_audio::FormatChange{change->samples_before, change->byte_offset,
                                                       change->ending_the_output(),
                                                       change->message};
    // The one message fills both texts here, while a format change has a separate text for ending
    // the output.
    if (const auto& change = learnt.layer_change)
        facts.layer_change = mpeg_audio::FormatChange{change->samples_before, change->byte_offset,
                                                      change->message, change->message};
    facts.frames = learnt.frames;
    return facts;
}
