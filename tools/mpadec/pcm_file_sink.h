// PCM files: a WAV or raw sink over an output file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "output_file.h"
#include "pcm_sink.h"

enum class PcmFileFormat { wav, raw };

// A sink that writes PCM of format, as it comes, to file. expected_frames, the sample frames
// the PCM will hold where that is known before writing, lets a WAV file that will pass 4 GiB
// be written as RF64.
std::unique_ptr<mpa_host::PcmSink> open_pcm_sink(OutputFile file, PcmFileFormat kind,
                                                 const mpa_host::PcmFormat& format,
                                                 std::optional<std::uint64_t> expected_frames = {});
