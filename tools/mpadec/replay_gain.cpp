/*
 * Settles one input's loudness: with_lame_tag fills the gaps in the tags field by field,
 * input_gain picks a gain and turns it into a linear factor, and replay_gain_text prints the same
 * figures.
 */
#include "replay_gain.h"

#include <cstdio>

#include "gain_sink.h"

using namespace mpa_host;

ReplayGain with_lame_tag(ReplayGain tags, const mpeg_audio::LameReplayGain& lame)
{
    if (!tags.track_gain_db)
        tags.track_gain_db = lame.track_gain_db;
    if (!tags.album_gain_db)
        tags.album_gain_db = lame.album_gain_db;
    if (!tags.track_peak)
        tags.track_peak = lame.track_peak;
    return tags;
}

float input_gain(const GainRequest& request, const ReplayGain& found)
{
    std::optional<double> decibels;
    std::optional<double> peak;
    if (request.replay_gain != ReplayGainMode::none) {
        // Album mode turns to the track's gain only when the album's is missing and the track's is
        // there. With neither, decibels stays empty and counts as 0 dB below.
        const bool album = request.replay_gain == ReplayGainMode::album
                               ? found.album_gain_db || !found.track_gain_db
                               : !found.track_gain_db && found.album_gain_db;
        decibels = album ? found.album_gain_db : found.track_gain_db;
        // Without the album's peak, the track's own holds its gain: these samples are the
        // ones that would clip.
        peak = album && found.album_peak ? found.album_peak : found.track_peak;
    }
    const float factor = gain_factor(decibels.value_or(0) + request.gain_db.value_or(0));
    // A peak of 0.8 with a factor of 1.5 would reach 1.2, so the factor becomes 1 / 0.8 = 1.25. A
    // peak of 0 sets no limit, which also keeps the division defined.
    if (!request.gain_db && peak && *peak > 0 && *peak * factor > 1)
        return static_cast<float>(1 / *peak);
    return factor;
}

std::string replay_gain_text(const ReplayGain& found)
{
    const auto part = [](const char* name, const std::optional<double>& gain,
                         const std::optional<double>& peak) {
        std::string text;
        char figure[48];
        if (gain) {
            std::snprintf(figure, sizeof figure, " %+.2f dB", *gain);
            text += figure;
        }
        if (peak) {
            // The comma appears only after a gain: "track -6.20 dB, peak 0.988000", but "track
            // peak 0.988000" alone.
            std::snprintf(figure, sizeof figure, "%s peak %.6f", gain ? "," : "", *peak);
            text += figure;
        }
        return text.empty() ? text : name + text;
    };
    const std::string track = part("track", found.track_gain_db, found.track_peak);
    const std::string album = part("album", found.album_gain_db, found.album_peak);
    return track + (!track.empty() && !album.empty() ? "; " : "") + album;
}
