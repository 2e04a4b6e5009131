// Finds the audio frames of an MPEG audio stream in a byte source. Skips ID3v2, ID3v1 and APE
// tags wherever they lie between frames, and junk; out of sync it takes a header only where the
// next header lines up, after junk only where the next two do (or the input ends first). A
// frame in another format than the one before it (another layer, sampling rate or channel
// count) starts a new format only where the next frame goes on in it, and the first frame sets
// the format unless the next one differs; a frame alone in its format is a damaged header and
// is left out. A VBR header frame before the audio is read, not returned. Memory stays
// bounded: the window holds a read block and a few frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "byte_source.h"
#include "frame_header.h"
#include "frame_source.h"
#include "stream_info.h"

namespace mpa_host {

// Takes a line about what the scanner passed over in the input, for the reader to show: a
// damaged frame left out, an input that ends inside a frame.
using ScanNotice = std::function<void(const std::string&)>;

class FrameScanner final : public FrameSource {
public:
    explicit FrameScanner(ByteSource& source, ScanNotice notice = {});

    // The next whole audio frame, or nothing once the stream holds no further one. Its bytes
    // stay valid until the next call. A frame cut short by the end of the input is not
    // returned; where it follows the stream's last frame, a notice says how much is missing.
    // Throws HostError for an input without audio frames. A free-format frame's length is the
    // distance to the next header of its stream; one alone between frames of stated lengths is
    // a damaged header.
    std::optional<Frame> next() override;

    // What the input has shown so far: the first audio frame, the audio frames and samples
    // returned (up to a change of sampling rate or channel count), the tags, the VBR header, LAME's gapless info and where the format first
    // changes. The duration is left to the reader, which knows how the output is trimmed.
    const StreamInfo& info() const { return learnt; }

    // The last frame returned or the one before it, where it starts at offset and the window
    // still holds it (it keeps 16 KiB behind its read position): its bytes valid until the
    // next call. A reader just behind the scan takes its frames here instead of reading them
    // again.
    std::optional<Frame> recent_frame(std::uint64_t offset) const;

    // Where the audio frames returned last lie: the sample (per channel, before gapless
    // trimming) each begins with and its input offset, oldest first; the last PLACED_FRAMES.
    struct Placed {
        std::uint64_t samples_before;
        std::uint64_t offset;
    };
    static constexpr std::size_t PLACED_FRAMES = 256;
    const std::deque<Placed>& frame_places() const { return places; }

private:
    struct Returned {
        FrameHeader header;
        std::uint64_t offset = 0;
        std::size_t length = 0;  // 0 for none
    };

    // Makes count bytes from the read position available; false when the input ends first.
    bool fill(std::size_t count);
    std::size_t available() const { return window.size() - pos; }
    std::span<const std::uint8_t> bytes_at(std::size_t offset, std::size_t count) const;
    std::uint64_t input_offset() const { return window_offset + pos; }
    void skip(std::uint64_t count);
    std::optional<FrameHeader> header_at(std::size_t offset);
    bool tag_at(std::size_t offset);
    bool skip_tag();
    // Skips a tag's body of count bytes, up to where audio frames confirm inside it: the input
    // offset where they begin. Adds the bytes skipped to bytes, as far as a tag's text needs.
    std::optional<std::uint64_t> skip_tag_body(std::uint64_t count,
                                               std::vector<std::uint8_t>& bytes);
    bool audio_begins_at(std::size_t offset);
    bool lines_up(const FrameHeader& header);
    bool keeps_format(const FrameHeader& header) const;
    // The format that the frames around a frame hold to where its header says another: nothing
    // when the frame's own holds.
    std::optional<FrameHeader> disputed_format(const FrameHeader& header);
    bool read_vbr_header(const Frame& frame);
    std::string place(std::uint64_t offset) const;
    void tell(const std::string& line) const;
    void count_left_out();
    void note_damaged_frame(const FrameHeader& header, const FrameHeader& stream);
    void note_cut_frame(const std::string& how_far);
    void note_format_change(const Frame& frame);
    void count_audio(const Frame& frame);
    // Any header of a stated length; a free-format header where a frame belongs (at the start,
    // after a tag or a frame) or after junk in a free-format stream: elsewhere the measure of
    // the distance to the next header that agrees would find frames in any data that repeats,
    // as quiet PCM does.
    bool takes_free_format(const FrameHeader& header) const;
    // A free-format header where a frame belongs that no free-format frame follows: a damaged
    // header in a standard stream.
    void note_lone_free_format();
    [[noreturn]] void refuse_no_audio() const;

    ByteSource& source;
    ScanNotice notice;
    bool source_done = false;
    std::vector<std::uint8_t> window;
    std::size_t pos = 0;              // read position in window
    std::uint64_t window_offset = 0;  // input offset of window[0]
    bool in_sync = false;             // the read position is where the last frame ended
    bool at_boundary = true;          // at the start, or after a frame or tag: a frame belongs here
    std::optional<FrameHeader> last_header;  // of the last frame read, audio or VBR header
    std::uint32_t last_word = 0;             // its header bytes
    std::int32_t free_format_unpadded = 0;   // the last free-format frame's length, unpadded
    std::uint64_t boundary_offset = 0;       // where the last frame or tag ended
    std::uint64_t audio_bytes = 0;
    std::array<Returned, 2> recent{};  // the last two frames returned, the newest first
    StreamInfo learnt;
    std::deque<Placed> places;
};

}  // namespace mpa_host
