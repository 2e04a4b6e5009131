/*
 * Slides a buffered window over the source and hands out frames as views into it. next() tests for
 * a header at pos; while in sync that header is enough, otherwise the one after it must agree. The
 * helpers read through fill(), which may move or reallocate the window, so a pointer into it lasts
 * only until the next fill().
 */
#include "frame_scanner.h"

#include <algorithm>

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;
constexpr std::size_t ID3V2_HEADER_SIZE = 10;

}  // namespace

FrameScanner::FrameScanner(ByteSource& source) : source(source) {}

bool FrameScanner::fill(std::size_t count)
{
    while (window.size() - pos < count) {
        if (pos > 0) {
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(pos));
            pos = 0;
        }
        const std::size_t old_size = window.size();
        // Only unread bytes are left here, fewer than count, so the subtraction cannot wrap.
        window.resize(old_size + std::max(READ_BLOCK, count - old_size));
        const std::size_t got = source.read(std::span(window).subspan(old_size));
        window.resize(old_size + got);
        // A short read just loops; an empty one means the end, and the unread bytes stay in the
        // window.
        if (got == 0)
            return false;
    }
    return true;
}

void FrameScanner::discard(std::size_t count)
{
    while (count > 0) {
        if (!fill(1))
            return;
        // Going a window at a time keeps a large tag from being buffered whole.
        const std::size_t step = std::min(count, window.size() - pos);
        pos += step;
        count -= step;
    }
}

void FrameScanner::skip_id3v2()
{
    if (!fill(ID3V2_HEADER_SIZE))
        return;
    const std::uint8_t* tag = window.data() + pos;
    const bool is_tag = tag[0] == 'I' && tag[1] == 'D' && tag[2] == '3' && tag[3] != 0xFF &&
                        tag[4] != 0xFF && (tag[6] | tag[7] | tag[8] | tag[9]) < 0x80;
    if (!is_tag)
        return;
    // Seven bits a byte: 00 00 02 01 gives 2 * 128 + 1 = 257, which leaves out the header and
    // footer.
    const std::size_t size = (std::size_t{tag[6]} << 21) | (std::size_t{tag[7]} << 14) |
                             (std::size_t{tag[8]} << 7) | tag[9];
    const bool has_footer = (tag[5] & 0x10) != 0;
    discard(ID3V2_HEADER_SIZE + size + (has_footer ? ID3V2_HEADER_SIZE : 0));
}

std::optional<FrameHeader> FrameScanner::header_at(std::size_t offset)
{
    if (!fill(offset + FRAME_HEADER_SIZE))
        return std::nullopt;
    // pos is read after fill(), which may have reset it to 0.
    return parse_frame_header(
        std::span<const std::uint8_t, FRAME_HEADER_SIZE>(window.data() + pos + offset,
                                                         FRAME_HEADER_SIZE));
}

bool FrameScanner::next_lines_up(const FrameHeader& header)
{
    const auto length = static_cast<std::size_t>(header.frame_length);
    // A frame too close to the end of the input for a successor needs none, as long as it
    // belongs to the stream found so far: in the rest of a cut frame a stray header would pass.
    if (!fill(length + FRAME_HEADER_SIZE))
        return !last || same_stream(*last, header);
    const auto following = header_at(length);
    return following && same_stream(header, *following);
}

std::optional<Frame> FrameScanner::next()
{
    if (!started) {
        started = true;
        skip_id3v2();
    }
    while (fill(FRAME_HEADER_SIZE)) {
        const auto header = header_at(0);
        if (header && fill(static_cast<std::size_t>(header->frame_length)) &&
            (in_sync || next_lines_up(*header))) {
            const auto length = static_cast<std::size_t>(header->frame_length);
            Frame frame{*header, std::span<const std::uint8_t>(window.data() + pos, length)};
            pos += length;
            in_sync = true;
            last = *header;
            return frame;
        }
        // Moves on by a single byte, since a true header may begin inside a false frame.
        in_sync = false;
        pos++;
    }
    return std::nullopt;
}
