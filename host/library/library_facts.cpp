/*
 * Turns the host's StreamInfo into the public Facts in one pass of assignments, reading and
 * decoding nothing itself; the version, mode and tag text are converted on the way.
 */
#include "library_facts.h"

using namespace mpa_host;

namespace {

mpa_internal::MpegVersion version_of(MpegVersion version)
{
    switch (version) {
    case MpegVersion::mpeg1:
        return mpa_internal::MpegVersion::mpeg1;
    case MpegVersion::mpeg2:
        return mpa_internal::MpegVersion::mpeg2;
    // Whatever is neither mpeg1 nor mpeg2 becomes mpeg25, so a version added to the host's enum
    // needs a case of its own here.
    default:
        return mpa_internal::MpegVersion::mpeg25;
    }
}

}  // namespace

mpa_internal::Facts facts_of(const StreamInfo& learnt)
{
    mpa_internal::Facts facts;
    facts.mpeg_version = version_of(learnt.first.version);
    facts.layer = learnt.first.layer;
    facts.sample_rate = learnt.first.sample_rate;
    facts.channels = learnt.first.channels;
    // The cast carries the number over, so both enums must give each mode the same value.
    facts.mode = static_cast<mpa_internal::ChannelMode>(learnt.mode);
    facts.bitrate_kbps = learnt.first.bitrate_kbps;
    facts.crc = learnt.crc;
    facts.variable_bitrate = learnt.variable_bitrate;
    facts.average_bitrate_kbps = learnt.average_bitrate_kbps;
    // Without gapless data both fields keep their initial values.
    if (learnt.gapless) {
        facts.encoder_delay = learnt.gapless->encoder_delay;
        facts.padding = learnt.gapless->padding;
    }
    facts.lame_replay_gain = learnt.replay_gain;
    facts.tag_text = stream_tag_text(learnt.tag_fields);
    facts.tags = learnt.tags;
    facts.vbr_header = learnt.vbr_header;
    facts.format_change = learnt.format_change;
    facts.channel_change = learnt.channel_change;
    facts.layer_change = learnt.layer_change;
    facts.frames = learnt.frames;
    return facts;
}
