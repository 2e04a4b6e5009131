// Where each audio frame of a stream lies and where its samples fall in a decode from the
// start, built once from the frame headers as far as it is asked to reach. It tells from
// which frame a decode must start so that its samples from a given frame on are, bit for bit,
// those of a decode from the start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "random_access_source.h"
#include "frame_scanner.h"
#include "frame_table.h"
#include "frame_yield.h"
#include "stream_info.h"

namespace mpa_host {

// Where a decode that is to give a frame's samples exactly starts, and the first frame of
// that decode that yields samples. A change of layer starts a part that a decoder of its own
// decodes as if alone: the warm-up never reaches back over it.
struct WarmUp {
    std::size_t start = 0;
    std::size_t first_output = 0;
};

class FrameIndex {
public:
    // Reads through source with a frame scanner of its own, whose notices go to notice, and
    // reads there again the main data of a frame whose Huffman data is in doubt; the scanner's
    // errors go on.
    // With check_crc, frames whose CRC check fails are muted, as the decoder mutes them,
    // unless the stream's first frames show CRC words written wrong.
    explicit FrameIndex(RandomAccessSource& source, ScanNotice notice = {}, bool check_crc = true);

    // Scans until frame `number` is known; false when the stream ends first. A frame is known
    // once the frame after it is found, or the stream's end.
    bool reach(std::size_t number);
    // Scans until a frame that decodes holds decoded sample `sample`, or the stream ends.
    void reach_sample(std::uint64_t sample);
    void complete();
    bool is_complete() const { return scanned_all; }

    // The frames known so far, each rebuilt from the compact table when asked for.
    std::size_t frame_count() const { return indexed.size(); }
    IndexedFrame frame(std::size_t number) const { return indexed[number]; }
    const StreamInfo& info() const { return scanner.info(); }
    // A known frame as the scan read it, while the scanner still holds it.
    std::optional<Frame> recent_frame(const IndexedFrame& frame) const
    {
        return scanner.recent_frame(frame.offset);
    }
    // Samples per channel a decode from the start gives from the frames known so far (and
    // from the silent frames that make up a part too short for a chunk, once it has ended).
    std::uint64_t decoded_samples() const { return decoded_total; }

    // The frame whose samples hold decoded sample `sample`, which must lie in a known frame.
    std::size_t frame_holding(std::uint64_t sample) const;
    WarmUp warm_up_for(std::size_t target) const;
    // The first frame of the part that holds frame `number`.
    std::size_t part_start(std::size_t number) const;
    // The first frame of each part, in order: frame 0, then each frame whose layer changes.
    const std::vector<std::size_t>& parts() const { return part_starts; }

private:
    bool scan_one();
    bool past_format_change(const IndexedFrame& entry) const;
    IndexedFrame describe(const Frame& frame);
    // Settles what the last frame yields once what follows it is known: the frame after it
    // (does it begin where the last one ends?) or the end of the stream.
    void settle_last(bool followed_directly);
    // A decode makes each part of fewer frames than a chunk holds up with silent frames, which
    // decode, and keeps of them what makes up the part's own samples.
    void pad_short_part();

    // A frame whose CRC check fails decodes as silence, and the main data held goes on:
    // marks it so and returns what the engine holds after it.
    int mute(IndexedFrame& entry, int available_before);
    // The last frame, protected and sound, let go with its CRC unchecked: whether it fails,
    // read again; and its muting, after the fact.
    bool last_fails_crc();
    void mute_last();
    // A known frame's bytes from `from` on: from the scan where it still holds them, else read
    // again.
    void copy_frame_bytes(const IndexedFrame& frame, std::size_t from,
                          std::span<std::uint8_t> into);
    // The main data a decode from the start reads for the last frame, laid as it holds them.
    std::vector<std::uint8_t> main_data_of_last();

    SequentialReader reader;
    FrameScanner scanner;
    RandomAccessSource& source;
    FrameYieldModel yields;
    bool check_crc;
    FrameTable indexed;
    std::vector<std::size_t> part_starts{0};  // where the layer changes, after frame 0
    bool scanned_all = false;
    std::uint64_t decoded_total = 0;
    std::uint64_t samples_total = 0;
    int main_data_available = 0;  // the engine's, after the last known frame
    // The last frame's yield waits on what follows it: its Huffman data is in doubt.
    bool last_doubtful = false;
    std::uint64_t part_frame_samples = 0;  // as the header of the last frame says
    int main_data_since_gap = 0;           // bytes, up to the back-step's room
    bool unchecked_crc = false;            // the last frame's, which decodes soundly either way
    int available_before_last = 0;
};

}  // namespace mpa_host
