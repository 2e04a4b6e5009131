// Reads a whole stream without decoding it: what it is, how long it plays and what is tagged
// in it, for `mpadec --info`.
#pragma once

#include "byte_source.h"
#include "frame_scanner.h"
#include "stream_info.h"

// Frames, samples and bit rate count what decoding gives: the frames before a change of
// format; the duration is the output's, trimmed when gapless. Throws HostError when the input
// holds no audio frame or a free-format stream, as decoding would. What the frame scanner
// passes over goes to notice, as it does while decoding.
StreamInfo probe_stream(ByteSource& source, bool gapless = true, ScanNotice notice = {});
