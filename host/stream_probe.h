// Reads a whole stream without decoding it: what it is, how long it plays and what is tagged
// in it, for `mpadec --info`.
#pragma once

#include "byte_source.h"
#include "stream_info.h"

// Throws HostError when the input holds no audio frame or a free-format stream, as decoding
// would.
StreamInfo probe_stream(ByteSource& source);
