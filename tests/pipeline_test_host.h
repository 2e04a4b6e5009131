// Decoding through the host's whole pipeline, as mpadec does, into memory: tags, VBR header
// frames, gapless trimming, short streams and format changes included.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "decode_pipeline.h"
#include "host_error.h"

struct PipelineResult {
    std::optional<PcmFormat> format;  // the sink was opened with it
    Bytes pcm;
    bool finished = false;  // the sink was finished
    std::optional<std::string> error;
    std::vector<std::string> notices;  // the frame scanner's
};

class MemorySink final : public PcmSink {
public:
    explicit MemorySink(PipelineResult& result) : result(result) {}
    void write(std::span<const std::uint8_t> pcm) override
    {
        result.pcm.insert(result.pcm.end(), pcm.begin(), pcm.end());
    }
    void finish() override { result.finished = true; }

private:
    PipelineResult& result;
};

inline PipelineResult decode_through_pipeline(const Bytes& stream, bool gapless = true)
{
    PipelineResult result;
    MemorySource source(stream);
    try {
        decode_stream(
            source, addon_image(),
            [&](const PcmFormat& format) {
                result.format = format;
                return std::make_unique<MemorySink>(result);
            },
            gapless, {}, [&](const std::string& line) { result.notices.push_back(line); });
    } catch (const HostError& error) {
        result.error = error.what();
    }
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
