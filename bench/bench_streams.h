// Streams for the benchmarks, held in memory, and the engine driven over them as the
// add-on drives it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine.h"

using Bytes = std::vector<std::uint8_t>;

Bytes read_vector(const std::string& relative);

struct DecodeTotals {
    std::int64_t pcm_bytes = 0;
    double audio_seconds = 0;
};

// Decodes a whole stream from memory into samples of sample_format, handed to decodeMP3 in
// pieces of piece_size bytes, resetting the engine on MP3_ERR like the add-on. InitTelvar
// must have run.
DecodeTotals decode_in_memory(EngineState& state, std::span<const std::uint8_t> stream,
                              std::size_t piece_size = 4096,
                              std::int32_t sample_format = SAMPLES_INT16);

// The stream repeated back to back until it plays for at least min_seconds.
Bytes repeated_to(const Bytes& stream, double min_seconds);

// Runs InitTelvar once for the whole benchmark program.
void init_tables_once();
