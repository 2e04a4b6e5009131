// The public facts of what the frame reader has learnt of a stream, but for its lengths, which
// depend on how far it has been read and decoded.
#pragma once

#include "library_stream.h"
#include "stream_info.h"

mpa_internal::Facts facts_of(const mpa_host::StreamInfo& info);
