#include "info_json.h"

#include "json.h"
#include "stream_description.h"

namespace {

// An absent value stays absent, which keeps it distinct from a real 0. The text is wrapped in
// std::optional because a plain string and std::nullopt have no common type for the conditional.
std::optional<std::string> optional_integer(const std::optional<std::uint32_t>& value)
{
    return value ? std::optional(json_integer(*value)) : std::nullopt;
}

std::string vbr_header_json(const mpeg_audio::VbrHeader& header)
{
    return JsonObject()
        .add("kind", json_string(vbr_header_name(header.kind)))
        .add_or_null("frames", optional_integer(header.frames))
        .add_or_null("bytes", optional_integer(header.bytes))
        .text();
}

std::string tags_json(const std::vector<mpeg_audio::Tag>& tags)
{
    std::string list = "[";
    for (const mpeg_audio::Tag& tag : tags) {
        // The list starts as the opening bracket alone, so a greater size means that an element is
        // already there and a comma is due. No tags at all gives "[]".
        if (list.size() > 1)
            list += ',';
        list += JsonObject()
                    .add("kind", json_string(tag.kind))
                    .add("offset", json_integer(static_cast<long long>(tag.offset)))
                    .add("size", json_integer(static_cast<long long>(tag.size)))
                    .text();
    }
    return list + "]";
}

std::string format_change_json(const mpeg_audio::FormatChange& change, int sample_rate)
{
    return JsonObject()
        .add("time_seconds", json_number(static_cast<double>(change.sample) / sample_rate))
        .add("byte_offset", json_integer(static_cast<long long>(change.byte_offset)))
        .add("message", json_string(change.what_changes))
        .text();
}

std::optional<std::string> optional_string(const std::optional<std::string>& value)
{
    return value ? std::optional(json_string(*value)) : std::nullopt;
}

std::optional<std::string> optional_number(const std::optional<unsigned>& value)
{
    return value ? std::optional(json_integer(*value)) : std::nullopt;
}

// A number, or "3/12" where the tag counts the tracks too.
std::optional<std::string> track_json(const std::optional<std::string>& track)
{
    if (!track)
        return std::nullopt;
    // Text without a slash goes out unquoted, so "7" becomes the number 7; "3/12" is no JSON
    // number and has to be a string.
    return track->find('/') == std::string::npos ? *track : json_string(*track);
}

std::optional<std::string> optional_real(const std::optional<double>& value)
{
    return value ? std::optional(json_number(*value)) : std::nullopt;
}

// When no figure was found there is no object at all. A partial find still gives one, in which the
// missing figures go through add_or_null.
std::optional<std::string> replay_gain_json(const ReplayGain& found)
{
    if (found.empty())
        return std::nullopt;
    return JsonObject()
        .add_or_null("track_gain_db", optional_real(found.track_gain_db))
        .add_or_null("track_peak", optional_real(found.track_peak))
        .add_or_null("album_gain_db", optional_real(found.album_gain_db))
        .add_or_null("album_peak", optional_real(found.album_peak))
        .text();
}

// The year is a number, but the track can be a number or a string, so whatever reads this has to
// accept both there.
std::string tag_text_json(const TagText& tags)
{
    return JsonObject()
        .add_or_null("title", optional_string(tags.title))
        .add_or_null("artist", optional_string(tags.artist))
        .add_or_null("album", optional_string(tags.album))
        .add_or_null("year", optional_number(tags.year))
        .add_or_null("track", track_json(tags.track))
        .add_or_null("genre", optional_string(tags.genre))
        .add_or_null("comment", optional_string(tags.comment))
        .text();
}

// An empty vector gives "[]", so damaged_headers is an array even when nothing was noted.
std::string strings_json(const std::vector<std::string>& texts)
{
    std::string list = "[";
    for (const std::string& text : texts) {
        if (list.size() > 1)
            list += ',';
        list += json_string(text);
    }
    return list + "]";
}

// The result is a bare JSON literal and is added as it stands; json_string would turn it into a
// string.
const char* json_bool(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

std::string info_json(const std::string& input, const mpeg_audio::Facts& facts,
                      const TagText& tag_text, const ReaderNotes& notes)
{
    const auto vbr_header =
        facts.vbr_header ? std::optional(vbr_header_json(*facts.vbr_header)) : std::nullopt;
    // The three kinds of change share this conversion, and their times are all reckoned at the one
    // rate in facts.
    const auto change_json = [&facts](const std::optional<mpeg_audio::FormatChange>& change) {
        return change ? std::optional(format_change_json(*change, facts.sample_rate))
                      : std::nullopt;
    };
    const auto delay =
        facts.encoder_delay ? std::optional(json_integer(*facts.encoder_delay)) : std::nullopt;
    const auto padding = facts.padding ? std::optional(json_integer(*facts.padding)) : std::nullopt;
    // The "samples" key carries the count before gapless trimming. ReplayGain comes out of
    // tag_text but gets a key of its own beside it, so tag_text_json leaves it out.
    return JsonObject()
               .add("input", json_string(input))
               .add("version", json_string(version_name(facts.mpeg_version)))
               .add("layer", json_integer(facts.layer))
               .add("sample_rate", json_integer(facts.sample_rate))
               .add("channels", json_integer(facts.channels))
               .add("mode", json_string(mode_name(facts.mode)))
               .add("bitrate_kbps", json_integer(facts.bitrate_kbps))
               .add("variable_bitrate", json_bool(facts.variable_bitrate))
               .add("average_bitrate_kbps", json_number(facts.average_bitrate_kbps))
               .add("crc", json_bool(facts.crc))
               .add("frames", json_integer(static_cast<long long>(facts.frames)))
               .add("samples", json_integer(static_cast<long long>(facts.untrimmed_samples)))
               .add("duration_seconds", json_number(duration_seconds(facts)))
               .add_or_null("vbr_header", vbr_header)
               .add_or_null("encoder_delay", delay)
               .add_or_null("padding", padding)
               .add("tags", tags_json(facts.tags))
               .add("tag_text", tag_text_json(tag_text))
               .add_or_null("replay_gain", replay_gain_json(tag_text.replay_gain))
               .add("damaged_frames", json_integer(static_cast<long long>(notes.damaged_frames)))
               .add("damaged_headers", strings_json(notes.damaged_headers))
               .add_or_null("cut_end", optional_string(notes.cut_end))
               .add_or_null("layer_change", change_json(facts.layer_change))
               .add_or_null("format_change", change_json(facts.format_change))
               .add_or_null("channel_change", change_json(facts.channel_change))
               .text() +
           "\n";
}

// info_json writes no "error" key, so its presence tells a failed input from a described one.
std::string info_json_error(const std::string& input, const std::string& error)
{
    return JsonObject().add("input", json_string(input)).add("error", json_string(error)).text() +
           "\n";
}
