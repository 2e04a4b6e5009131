/*
 * Builds the description of a stream as labelled lines under the input's name. info_text appends
 * the lines in a fixed order, and line gives them their common layout; the other helpers turn one
 * fact each, or the tags, into the value that goes after a label. Facts that may be absent get no
 * line at all, except that an empty list of tags is reported as "none". Notes on changes within
 * the stream come last.
 */
#include "info_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "replay_gain.h"
#include "stream_description.h"

namespace {

// h:mm:ss.mmm, the hours only when there are any.
std::string clock_time(double seconds)
{
    // Rounding to whole milliseconds comes first, so that a carry reaches the minutes: 59.9996
    // seconds gives "1:00.000", where rounding only the seconds would print "0:60.000". 3723.5
    // seconds gives "1:02:03.500". A negative time counts as 0.
    const auto milliseconds = static_cast<long long>(std::llround(std::max(seconds, 0.0) * 1000));
    const long long hours = milliseconds / 3600000;
    const int minutes = static_cast<int>(milliseconds / 60000 % 60);
    const double rest = static_cast<double>(milliseconds % 60000) / 1000;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02d:%06.3f", hours, minutes, rest);
    else
        std::snprintf(text, sizeof text, "%d:%06.3f", minutes, rest);
    return text;
}

// Values start after 18 characters: two spaces, the label padded to 15, and a space. "channel
// change:" fills the 15 exactly; a longer label would push its value out of the column, and one
// over 28 would be cut to fit head.
std::string line(const char* label, const std::string& value)
{
    char head[32];
    std::snprintf(head, sizeof head, "  %-15s ", label);
    return head + value + "\n";
}

std::string bit_rate(const mpeg_audio::Facts& facts)
{
    char text[64];
    if (facts.variable_bitrate)
        std::snprintf(text, sizeof text, "%.1f kbit/s average (variable)",
                      facts.average_bitrate_kbps);
    else
        std::snprintf(text, sizeof text, "%d kbit/s", facts.bitrate_kbps);
    return text;
}

std::string vbr_header(const mpeg_audio::VbrHeader& header)
{
    std::string text = vbr_header_name(header.kind);
    if (header.frames)
        text += ", " + std::to_string(*header.frames) + " frames";
    if (header.bytes)
        text += ", " + std::to_string(*header.bytes) + " bytes";
    return text;
}

// A field on its line: line breaks (comments have them) become spaces.
std::string one_line(std::string text)
{
    // Each character is replaced by itself, so a "\r\n" pair leaves two spaces.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

std::string tag_lines(const TagText& tags)
{
    std::string text;
    const auto add_text = [&text](const char* label, const std::optional<std::string>& value) {
        // The test is for presence, not content: a field that is there but empty still gets its
        // label.
        if (value)
            text += line(label, one_line(*value));
    };
    const auto add_number = [&text](const char* label, const std::optional<unsigned>& value) {
        if (value)
            text += line(label, std::to_string(*value));
    };
    add_text("title:", tags.title);
    add_text("artist:", tags.artist);
    add_text("album:", tags.album);
    add_number("year:", tags.year);
    add_text("track:", tags.track);
    add_text("genre:", tags.genre);
    add_text("comment:", tags.comment);
    if (!tags.replay_gain.empty())
        text += line("ReplayGain:", replay_gain_text(tags.replay_gain));
    return text;
}

std::string tags(const std::vector<mpeg_audio::Tag>& tags)
{
    // Several tags are joined with "; ", each in a form like "kind (128 bytes at 4000)", where the
    // second number is the tag's offset.
    if (tags.empty())
        return "none";
    std::string text;
    for (const mpeg_audio::Tag& tag : tags) {
        if (!text.empty())
            text += "; ";
        text += tag.kind + " (" + std::to_string(tag.size) + " bytes at " +
                std::to_string(tag.offset) + ")";
    }
    return text;
}

}  // namespace

std::string info_text(const std::string& input, const mpeg_audio::Facts& facts,
                      const TagText& tag_text)
{
    std::string text = input + "\n";
    // The layer is written as a Roman numeral by repeating the letter: layer 3 gives "III". This
    // holds for layers 1 to 3 only.
    text += line("stream:", version_name(facts.mpeg_version) + " Layer " +
                                std::string(static_cast<std::size_t>(facts.layer), 'I'));
    text += line("sampling rate:", std::to_string(facts.sample_rate) + " Hz");
    // Where the stream's count changes, the output's holds, and the mode is the first frame's.
    text += line("channels:", std::to_string(facts.channels) + " (" +
                                  (facts.channel_change ? "the output; the stream begins " : "") +
                                  mode_name(facts.mode) + ")");
    text += line("bit rate:", bit_rate(facts));
    text += line("CRC:", facts.crc ? "yes" : "no");
    // Decoding ends at a change of format, and so do the figures.
    const std::string before_change = facts.format_change ? ", before the format change" : "";
    // Delay and padding are reported only as a pair. With just one of them present, neither line
    // appears and the sample count carries no remark about trimming.
    const bool tagged = facts.encoder_delay && facts.padding;
    text += line("frames:", std::to_string(facts.frames) + before_change);
    text += line("duration:", clock_time(duration_seconds(facts)));
    // Both remarks can apply at once: "1000 per channel, before the format change, before gapless
    // trimming".
    text += line("samples:", std::to_string(facts.untrimmed_samples) + " per channel" +
                                 before_change + (tagged ? ", before gapless trimming" : ""));
    if (facts.vbr_header)
        text += line("VBR header:", vbr_header(*facts.vbr_header));
    if (tagged) {
        text += line("encoder delay:", std::to_string(*facts.encoder_delay) + " samples");
        text += line("padding:", std::to_string(*facts.padding) + " samples");
    }
    text += line("tags:", tags(facts.tags));
    text += tag_lines(tag_text);
    if (facts.layer_change)
        text += line("layer change:", facts.layer_change->what_changes +
                                          "; decoding goes on there with a new decoder");
    // The count here is the output's, the same one as on the "channels:" line.
    if (facts.channel_change)
        text += line("channel change:", facts.channel_change->what_changes + "; the output keeps " +
                                            std::to_string(facts.channels) +
                                            (facts.channels == 1 ? " channel" : " channels"));
    if (facts.format_change)
        text +=
            line("format change:", facts.format_change->what_changes + "; decoding stops there");
    return text;
}
