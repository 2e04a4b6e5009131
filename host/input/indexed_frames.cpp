#include "indexed_frames.h"

#include <algorithm>
#include <string>

#include "host_error.h"

namespace mpa_host {

namespace {

// Frames are read in blocks of at least this many bytes: one read of each frame on its own
// cost a system call per frame, more than the copy.
constexpr std::size_t READ_BLOCK = 64 * 1024;

}  // namespace

std::span<const std::uint8_t> IndexedFrames::bytes_at(std::uint64_t offset, std::size_t length)
{
    const bool held = offset >= block_offset && offset - block_offset + length <= block_size;
    if (!held) {
        block.resize(std::max(READ_BLOCK, length));
        block_offset = offset;
        block_size = bytes.read_at(offset, block);
        if (block_size < length)
            return {};
    }
    return std::span(block).subspan(static_cast<std::size_t>(offset - block_offset), length);
}

std::optional<Frame> IndexedFrames::next()
{
    if (!index.reach(number))
        return std::nullopt;
    const IndexedFrame entry = index.frame(number);
    if (const auto frame = index.recent_frame(entry)) {
        number++;
        return frame;
    }
    const auto frame_bytes = bytes_at(entry.offset, entry.length);
    // A free-format frame's length is the one the index measured.
    const auto header = frame_bytes.size() == entry.length
                            ? parse_frame_header(frame_bytes.first<FRAME_HEADER_SIZE>(),
                                                 static_cast<int>(entry.length))
                            : std::nullopt;
    if (!header)
        throw InputError("the input no longer holds the frame it held at byte " +
                         std::to_string(entry.offset) +
                         ": it changed, or a seek function moved elsewhere than asked");
    number++;
    return Frame{*header, frame_bytes, entry.offset};
}

}  // namespace mpa_host
