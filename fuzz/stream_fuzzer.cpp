// Reads arbitrary bytes as the host reads a stream file: tags, junk, resynchronisation and
// frames, from a source that hands them out in pieces of arbitrary sizes. Every frame the
// scanner finds must be a whole frame behind a usable header, and every chunk must begin
// with one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "byte_source.h"
#include "chunk_cutter.h"
#include "chunker.h"
#include "frame_scanner.h"
#include "host_error.h"

namespace {

// Short reads of any length, as from a pipe.
class DribbleSource final : public ByteSource {
public:
    explicit DribbleSource(ChunkCutter& cutter) : cutter(cutter) {}

    std::size_t read(std::span<std::uint8_t> into) override
    {
        while (leftover.empty() && !cutter.empty())
            leftover = cutter.next();
        // What the caller has no room for comes first next time.
        const std::size_t got = std::min(leftover.size(), into.size());
        std::copy_n(leftover.begin(), got, into.begin());
        leftover = leftover.subspan(got);
        return got;
    }

private:
    ChunkCutter& cutter;
    std::span<const std::uint8_t> leftover;
};

bool starts_with_header(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= FRAME_HEADER_SIZE &&
           parse_frame_header(bytes.first<FRAME_HEADER_SIZE>()).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkCutter cutter({data, size});
    const bool chunked = cutter.choice(2) == 0;
    DribbleSource source(cutter);
    FrameScanner frames(source);
    try {
        if (chunked) {
            Chunker chunks(frames);
            while (const auto chunk = chunks.next()) {
                if (chunk->bytes.size() > size || !starts_with_header(chunk->bytes))
                    std::abort();
            }
        } else {
            while (const auto frame = frames.next()) {
                if (!starts_with_header(frame->bytes) ||
                    frame->bytes.size() != static_cast<std::size_t>(frame->header.frame_length))
                    std::abort();
            }
        }
    } catch (const HostError&) {
        // A clear refusal is a fine answer to bad input.
    }
    return 0;
}
