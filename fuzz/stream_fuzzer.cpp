// Reads arbitrary bytes as the host reads a stream file: tags, junk, resynchronisation, VBR
// header frames and frames, from a source that hands them out in pieces of arbitrary sizes.
// Every frame the scanner finds must be a whole frame behind a usable header (or a free-format
// one), every chunk must begin with one, and the gapless trimmer must keep exactly the span it is asked for,
// whatever delays and padding a tag claims.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "chunk_cutter.h"
#include "chunker.h"
#include "dribble_source.h"
#include "frame_scanner.h"
#include "gapless_trimmer.h"
#include "host_error.h"

using namespace mpa_host;

namespace {

class CountingSink final : public PcmSink {
public:
    void write(std::span<const std::uint8_t> pcm) override { bytes += pcm.size(); }
    void finish() override {}

    std::uint64_t bytes = 0;
};

bool starts_with_header(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < FRAME_HEADER_SIZE)
        return false;
    const auto header = bytes.first<FRAME_HEADER_SIZE>();
    // Any length stands in for a free-format frame's.
    return parse_frame_header(header, FRAME_HEADER_SIZE).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkCutter cutter({data, size});
    const std::uint32_t reader = cutter.choice(4);
    DribbleSource source(cutter);
    FrameScanner frames(source);
    try {
        switch (reader) {
        case 0: {
            Chunker chunks(frames, cutter.choice(2) ? ShortStream::padded : ShortStream::as_is);
            while (const auto chunk = chunks.next()) {
                if (!starts_with_header(chunk->bytes))
                    std::abort();
            }
            break;
        }
        case 1:
            // Every frame's header, past any change of format, as the frame index reads them.
            while (frames.next()) {
            }
            break;
        default: {
            // Each frame stands for its samples of silence, as the decoder would give them.
            const bool gapless = reader == 2;
            CountingSink sink;
            std::optional<GaplessTrimmer> trimmer;
            std::size_t frame_bytes = 0;
            while (const auto frame = frames.next()) {
                if (!starts_with_header(frame->bytes) ||
                    frame->bytes.size() != static_cast<std::size_t>(frame->header.frame_length))
                    std::abort();
                if (!trimmer) {
                    frame_bytes = 2 * static_cast<std::size_t>(frame->header.channels);
                    trimmer.emplace(sink, frame->header.channels, frames.info(), gapless);
                }
                if (trimmer->at_format_change())
                    break;
                const std::vector<std::uint8_t> silence(
                    frame_bytes * static_cast<std::size_t>(frame->header.samples_per_frame));
                trimmer->write(silence);
            }
            if (trimmer) {
                trimmer->finish();
                const OutputSpan span = output_span(frames.info(), gapless);
                if (span.begin > span.end || sink.bytes != (span.end - span.begin) * frame_bytes)
                    std::abort();
            }
            break;
        }
        }
    } catch (const HostError&) {
        // A clear refusal is a fine answer to bad input.
    }
    return 0;
}
