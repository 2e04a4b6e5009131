/*
 * Measures how much PCM and playing time MPEG audio streams held in memory decode to, and
 * lengthens short ones for benchmarking. File bytes go whole into the engine, piece by piece, and
 * each frame's output is added to the totals. The decode loop leaves the engine's shared tables to
 * its caller, so init_tables_once must run first.
 */
#include "bench_streams.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common.h"

Bytes read_vector(const std::string& relative)
{
    const std::filesystem::path path = std::filesystem::path(MPA_BENCH_VECTORS) / relative;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

DecodeTotals decode_in_memory(EngineState& state, std::span<const std::uint8_t> stream,
                              std::size_t piece_size, std::int32_t sample_format)
{
    DecodeTotals totals;
    unsigned char pcm[MAX_FLOAT_FRAME_PCM_BYTES];
    const double bytes_per_sample = sample_bytes(sample_format);
    InitMP3(state);
    state.sample_format = sample_format;
    // piece_size must be above zero, or the loop never advances; the last piece may be shorter.
    for (std::size_t at = 0; at < stream.size(); at += piece_size) {
        const auto piece = stream.subspan(at, std::min(piece_size, stream.size() - at));
        int32_t done = 0;
        int32_t result = decodeMP3(state, piece.data(), static_cast<int32_t>(piece.size()), pcm,
                                   sizeof pcm, &done);
        // One piece can complete several frames, so empty input drains them until the engine wants
        // more.
        while (result == MP3_OK) {
            // For example, 4608 bytes of 16-bit stereo at 44100 Hz add 4608 / (2 * 2 * 44100),
            // about 0.026 seconds.
            totals.pcm_bytes += done;
            totals.audio_seconds += done / (bytes_per_sample * state.frame.channels *
                                            freqs[state.frame.sample_rate_index]);
            result = decodeMP3(state, nullptr, 0, pcm, sizeof pcm, &done);
        }
        // Totals survive an error; the next piece meets a fresh engine.
        if (result == MP3_ERR) {
            ExitMP3(state);
            InitMP3(state);
            state.sample_format = sample_format;
        }
    }
    ExitMP3(state);
    return totals;
}

Bytes repeated_to(const Bytes& stream, double min_seconds)
{
    init_tables_once();
    auto state = std::make_unique<EngineState>();
    const double seconds = decode_in_memory(*state, stream).audio_seconds;
    // Rounds up: 10 seconds from a 4-second stream takes 3 copies.
    const auto copies = static_cast<std::size_t>(std::ceil(min_seconds / seconds));
    Bytes repeated;
    repeated.reserve(stream.size() * copies);
    for (std::size_t i = 0; i < copies; i++)
        repeated.insert(repeated.end(), stream.begin(), stream.end());
    return repeated;
}

void init_tables_once()
{
    static std::once_flag once;
    std::call_once(once, InitTelvar);
}
