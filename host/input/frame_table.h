// The frame index's records in a byte or two a frame: what a frame's place and samples follow
// from the frame before is left out, and the rest is coded against the frame before it in its
// block (the same length or one byte more or less, the same samples, layer and side
// information size), in a head byte and what differs; a run of frames whose records are the
// same, as in a stream of one frame over and over, is one record and a count. A frame that
// does not follow the one before (after junk, a tag, a short part's padding, a yield settled
// lower) or whose fields do not fit is kept whole beside them. Every BLOCK_FRAMES frames a
// checkpoint holds the running place and counts and where the block's records begin, so a
// record is rebuilt from at most a block's frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace mpa_host {

struct IndexedFrame {
    std::uint64_t offset = 0;           // of the header in the input
    std::uint64_t decoded_before = 0;   // samples per channel a decode from the start puts first
    std::uint64_t samples_before = 0;   // per channel, of every frame before, decoded or not
    std::uint32_t length = 0;           // bytes, header included
    std::uint16_t samples = 0;          // per channel, when the frame decodes: all its header
                                        // says, or the granules before one that overruns
    std::uint16_t main_data_begin = 0;  // Layer III: bytes of main data in earlier frames
    std::uint16_t own_main_data = 0;    // Layer III: bytes of main data in this frame
    std::uint8_t layer = 0;
    // Layer III: the engine refuses the side information, whatever main data it holds.
    bool side_info_refused = false;
    // Its CRC check fails: the engine mutes it, a full frame of silence, and carries the main
    // data it held on with the frame's own, as for a refused back-step.
    bool muted = false;
    // A decode from the start gets this frame's samples; never past a change of sampling rate
    // or channel count, where the output ends.
    bool decodes = false;
};

class FrameTable {
public:
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }

    void push_back(const IndexedFrame& frame);
    // Changes what is known of the last frame, once it is settled: what it yields, that it is
    // muted. Its place stays.
    void replace_back(const IndexedFrame& frame);

    IndexedFrame operator[](std::size_t number) const;
    IndexedFrame back() const { return last; }
    // Frames first to end - 1, rebuilt in one pass.
    std::vector<IndexedFrame> range(std::size_t first, std::size_t end) const;
    // How many frames begin their decoded samples at or before `sample`.
    std::size_t starting_by(std::uint64_t sample) const;
    // Those kept whole beside the coded ones, and the bytes of the coded records.
    std::size_t whole_frames() const { return whole.size(); }
    std::size_t record_bytes() const { return records.size(); }

private:
    static constexpr std::size_t BLOCK_FRAMES = 64;

    // What a frame's place and counts would be if it followed `before` directly.
    struct Running {
        std::uint64_t offset = 0;
        std::uint64_t decoded_before = 0;
        std::uint64_t samples_before = 0;
    };
    struct Checkpoint {
        Running place;
        std::uint64_t byte = 0;  // where the block's records begin
    };
    // The fields a record is coded against: the frame before it in its block.
    struct Coded {
        std::uint32_t length = 0;
        std::uint16_t samples = 0;
        std::uint8_t layer = 0;
        std::uint32_t overhead = 0;  // Layer III: the bytes before its main data
    };
    // What the next record is coded against, and the run it may lengthen.
    struct Coder {
        Coded before;
        // The last record, when the next that is the same lengthens its run.
        std::array<std::uint8_t, 7> record{};
        std::size_t record_size = 0;
        // The count of the run that record begins, once a second frame has joined it.
        std::optional<std::uint64_t> run_count_at;
    };
    static Running after(const IndexedFrame& before, std::uint16_t counted);
    static bool packs(const IndexedFrame& frame);
    // Appends the record of frame (or the mark of one kept whole), coded against what coder
    // holds; true when it only lengthened a run's count.
    bool code(const IndexedFrame& frame, bool whole, Coder& coder);

    // Frames kept whole, in order, with the samples they counted before a settled yield.
    struct Whole {
        std::size_t number;
        IndexedFrame frame;
        std::uint16_t counted;
    };
    const Whole& whole_record(std::size_t number) const;
    // Hands take frames first to end - 1, rebuilt from the checkpoint before them.
    template <typename Take>
    void walk(std::size_t first, std::size_t end, Take&& take) const;

    std::deque<std::uint8_t> records;
    std::deque<Checkpoint> checkpoints;  // of frames 0, BLOCK_FRAMES, 2 * BLOCK_FRAMES, ...
    std::vector<Whole> whole;
    std::size_t count = 0;
    IndexedFrame last{};
    std::uint16_t last_counted = 0;
    bool last_whole = false;
    std::uint64_t last_record = 0;  // where the last frame's record begins
    bool last_in_run_count = false;  // or only the count of a run grew
    Coder before_last;               // what it was coded against
    Coder after_last;                // what the next is coded against
};

}  // namespace mpa_host
