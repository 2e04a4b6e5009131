// --gain and --replay-gain: the factor each input's decoded floats are scaled by.
#pragma once

#include <optional>
#include <string>

#include "mpeg_audio.hpp"
#include "tag_text.h"

enum class ReplayGainMode { none, track, album };

struct GainRequest {
    std::optional<double> gain_db;  // --gain
    ReplayGainMode replay_gain = ReplayGainMode::none;

    bool changes_level() const { return gain_db || replay_gain != ReplayGainMode::none; }
};

// The figures the ID3v2 and APE tags give, each they lack taken from the LAME tag's (which has
// no album peak): a tag written after encoding is the more deliberate.
ReplayGain with_lame_tag(ReplayGain tags, const mpeg_audio::LameReplayGain& lame);

// The factor for an input whose tags say found: the ReplayGain the mode asks for (album falls
// back to track and track to album, for a file that has only one), plus --gain. The peak (the
// album's, else the track's) keeps the result from clipping unless --gain is given, which says
// how loud it is to be.
float input_gain(const GainRequest& request, const ReplayGain& found);

// "track -6.20 dB, peak 0.988; album -7.10 dB, peak 1.000", for --info.
std::string replay_gain_text(const ReplayGain& found);
