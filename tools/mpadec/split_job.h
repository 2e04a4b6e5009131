// One long input decoded on many threads: the library cuts it into segments that decode side
// by side and joins them into exactly the serial output.
#pragma once

#include "decode_job.h"

// False, having written nothing, where the input is decoded serially instead: standard input
// or another source that cannot seek, a stream the library cannot open, and a stream whose
// scan passes over damaged frames or junk, whose notices come only from a serial decode.
// Otherwise as run_decode_job; the library says the decoders' lines in the calling thread.
bool run_split_job(const DecodeJob& job, const JobContext& context, unsigned threads);
