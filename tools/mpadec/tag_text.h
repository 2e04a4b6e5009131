// The text of a stream's tags (ID3v2, APE, ID3v1), read by TagLib in the tag reader that
// the first read loads, for --info. A reader that cannot be loaded throws HostError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mpeg_audio.hpp"

// ReplayGain's figures, as tags give them.
struct ReplayGain {
    std::optional<double> track_gain_db;
    std::optional<double> track_peak;  // of the samples, 1.0 full scale
    std::optional<double> album_gain_db;
    std::optional<double> album_peak;

    bool empty() const { return !track_gain_db && !track_peak && !album_gain_db && !album_peak; }
};

// The fields the library's facts hold too, as TagLib reads them (where several tags have one,
// ID3v2 comes first, then APE, then ID3v1), and the ReplayGain figures.
struct TagText : mpeg_audio::TagText {
    ReplayGain replay_gain;  // what the ID3v2 and APE tags say, a field that is no number left out
};

// The tags of the file at path, where TagLib looks for them: an ID3v2 tag at the start, APE
// and ID3v1 tags at the end.
TagText read_tag_text(const std::string& path);
// The same from the bytes of a stream that cannot be read twice, with what lies between its
// ends left out.
TagText read_tag_text(const std::vector<std::uint8_t>& bytes);
