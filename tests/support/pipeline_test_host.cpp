/*
 * Decodes an in-memory stream through the public library and gathers PCM, format, reader notices
 * and any error into one result. A second function cuts a stream down to its leading frames, using
 * the frame scanner directly.
 */
#include "pipeline_test_host.h"

using namespace mpa_host;

PipelineResult decode_through_pipeline(const Bytes& stream, bool gapless,
                                       mpeg_audio::Rounding rounding)
{
    PipelineResult result;
    mpeg_audio::Options options = library_options(gapless);
    options.rounding = rounding;
    // Captures result by reference, so notices are added while the stream is opened and read.
    options.detailed_diagnostics = [&](const mpeg_audio::Diagnostic& diagnostic) {
        if (diagnostic.source == mpeg_audio::DiagnosticSource::reader)
            result.notices.emplace_back(diagnostic.line);
    };
    try {
        auto decoded = mpeg_audio::Stream::open_memory(stream, options);
        const auto channels = static_cast<std::size_t>(decoded.channels());
        // Rounded down to whole sample frames: 4096 stays for stereo, and three channels would
        // give 4095.
        Samples block(4096 - 4096 % channels);
        // read counts sample frames, so the count is multiplied by the channels below.
        while (const std::size_t got = decoded.read(block)) {
            if (!result.format)
                result.format = PcmFormat{decoded.sample_rate(), decoded.channels()};
            const auto bytes = std::as_bytes(std::span(block).first(got * channels));
            result.pcm.insert(result.pcm.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
        }
    } catch (const mpeg_audio::Error& error) {
        // PCM gathered before the error stays in the result.
        result.error = error.what();
    }
    // True once some PCM has arrived, even if an error followed.
    result.finished = result.format.has_value();
    return result;
}

Bytes first_frames(const Bytes& stream, int count)
{
    MemorySource source(stream);
    FrameScanner frames(source);
    Bytes prefix;
    for (int i = 0; i < count; i++) {
        const auto frame = frames.next();
        // A stream with fewer frames than count gives them all.
        if (!frame)
            break;
        prefix.insert(prefix.end(), frame->bytes.begin(), frame->bytes.end());
    }
    return prefix;
}
