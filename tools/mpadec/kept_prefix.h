// What becomes of an output of PCM whose writing failed part-way.
#pragma once

#include <cstdint>
#include <functional>

#include "host_error.h"
#include "output_file.h"
#include "pcm_format.h"

// Keeps the whole sample frames that reached a seekable file after its header of header_size
// bytes, cutting off the part of one, and has count_in_header write their size into the
// header; where that cannot be done the file is removed. Then throws an OutputError that says
// why writing failed and what the file holds now. An output that cannot seek (a pipe) holds
// what reached it, and the failure goes on as it is.
[[noreturn]] void
keep_written_prefix(OutputFile& file, const mpa_host::OutputError& failure,
                    const mpa_host::PcmFormat& format, std::uint64_t header_size,
                    const std::function<void(std::uint64_t pcm_bytes)>& count_in_header);
