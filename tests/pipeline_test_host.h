// Decoding as mpadec does, through the library's one data path, into memory: tags, VBR header
// frames, gapless trimming, short streams and format changes included.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "frame_scanner.h"
#include "library_test_host.h"

struct PipelineResult {
    std::optional<PcmFormat> format;  // the first PCM came in it
    Bytes pcm;
    bool finished = false;  // the PCM decoded before an error was all delivered
    std::optional<std::string> error;
    std::vector<std::string> notices;  // the frame scanner's
};

inline PipelineResult
decode_through_pipeline(const Bytes& stream, bool gapless = true,
                        mpeg_audio::Rounding rounding = mpeg_audio::Rounding::nearest)
{
    PipelineResult result;
    mpeg_audio::Options options = library_options(gapless);
    options.rounding = rounding;
    options.detailed_diagnostics = [&](const mpeg_audio::Diagnostic& diagnostic) {
        if (diagnostic.source == mpeg_audio::DiagnosticSource::reader)
            result.notices.emplace_back(diagnostic.line);
    };
    try {
        auto decoded = mpeg_audio::Stream::open_memory(stream, options);
        const auto channels = static_cast<std::size_t>(decoded.channels());
        Samples block(4096 - 4096 % channels);
        while (const std::size_t got = decoded.read(block)) {
            if (!result.format)
                result.format = PcmFormat{decoded.sample_rate(), decoded.channels()};
            const auto bytes = std::as_bytes(std::span(block).first(got * channels));
            result.pcm.insert(result.pcm.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
        }
    } catch (const mpeg_audio::Error& error) {
        result.error = error.what();
    }
    result.finished = result.format.has_value();
    return result;
}

// The first frames of a stream file, as a stream of their own.
inline Bytes first_frames(const Bytes& stream, int count)
{
    MemorySource source(stream);
    FrameScanner frames(source);
    Bytes prefix;
    for (int i = 0; i < count; i++) {
        const auto frame = frames.next();
        if (!frame)
            break;
        prefix.insert(prefix.end(), frame->bytes.begin(), frame->bytes.end());
    }
    return prefix;
}
