// mpadec --play: the inputs played one after another through the sound device, without a gap
// where the streams are gapless, steered by keys where standard input is a terminal.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "decode_job.h"

struct PlayRequest {
    std::vector<std::string> inputs;  // paths; "-" is standard input
    std::string device;               // an ALSA device; empty for the default
    bool show_status;                 // draw the playing line on the console
};

// The exit status: 0 when every input played, 1 when one could not be read or decoded, or the
// device could not be opened or failed. What each input's decoders say goes to context's
// notices, as when decoding to a file.
int play_all(const PlayRequest& request, const JobContext& context, Console& console);
