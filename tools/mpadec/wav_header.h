// The header of a WAV file of PCM in any of the sample formats, in the classic RIFF layout or
// as RF64, whose 64-bit sizes let the data pass 4 GiB.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pcm_format.h"

enum class WavLayout { riff, rf64 };

// The format codes of the "fmt " chunk. PCM of every width is WAVE_FORMAT_PCM:
// WAVE_FORMAT_EXTENSIBLE, which Windows' guidelines suggest above 16 bits, adds what these
// files do not need (a speaker mask, for one or two channels; valid bits, which fill the
// container), and some readers refuse it (Python's wave before 3.12 reads the plain form at 24
// and 32 bits, not the extensible one). Floats are WAVE_FORMAT_IEEE_FLOAT, with the cbSize of 0
// and the fact chunk that a format other than PCM carries.
constexpr std::uint16_t WAV_FORMAT_PCM = 1;
constexpr std::uint16_t WAV_FORMAT_IEEE_FLOAT = 3;

// What the 32-bit size fields hold; streaming writers put it in them when the length is not
// known, and readers take it as "up to the end of the data".
constexpr std::uint32_t UNKNOWN_WAV_SIZE = 0xFFFFFFFF;

// The header for data_bytes of PCM, or with its sizes unknown where nothing is given. In the
// RIFF layout, sizes that would pass size_limit (the 32-bit fields' limit, but for tests) are
// written as unknown too, not wrapped.
std::vector<std::uint8_t> wav_header(const mpa_host::PcmFormat& format, WavLayout layout,
                                     std::optional<std::uint64_t> data_bytes,
                                     std::uint64_t size_limit = UNKNOWN_WAV_SIZE);

// The size the RIFF (or RF64) chunk has for data_bytes of PCM after a header of header_bytes:
// all but its first 8 bytes, with the byte that pads odd data.
std::uint64_t riff_chunk_size(std::uint64_t header_bytes, std::uint64_t data_bytes);
