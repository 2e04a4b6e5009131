/*
 * Packs the index entries of a stream's frames into one byte string, each record coded against the
 * one before it, and decodes them again in order. Offsets and sample positions are not stored per
 * frame but summed up while reading, starting from a checkpoint at the head of each block. A frame
 * that does not continue those sums, or has a field too large to pack, is kept whole in a side
 * list, with a mark in its place. The writing side (code) and the reading side (walk) must carry
 * the same state from record to record, so a change to one needs the matching change in the other.
 */
#include "frame_table.h"

#include <algorithm>

namespace mpa_host {

namespace {

// A record's head byte: the flags, how the length is coded, which fields follow.
constexpr std::uint8_t DECODES = 1 << 0, MUTED = 1 << 1, REFUSED = 1 << 2;
constexpr int LENGTH_CODE_AT = 3;  // 2 bits
constexpr std::uint8_t SAME_LENGTH = 0, LONGER = 1, SHORTER = 2, LENGTH_FOLLOWS = 3;
constexpr std::uint8_t NEW_SAMPLES = 1 << 5, NEW_LAYER = 1 << 6, BACKSTEP_FOLLOWS = 1 << 7;
// The lengths a whole frame's mark and a run's count (the byte after it) give in place of a
// length.
constexpr std::uint32_t WHOLE_MARK = 0xFFFF;
constexpr std::uint32_t RUN_MARK = 0xFFFE;
// Stays below both marks, so a length read from a record can never be taken for one.
constexpr std::uint32_t MAX_LENGTH = 0xFFFD;
constexpr std::uint8_t MAX_RUN = 0xFF;
constexpr std::uint32_t SLOT_SAMPLES = 32;
constexpr std::uint32_t MAX_OVERHEAD = 63;  // in 6 bits beside the layer
// Seven bits in the first byte and eight in the second make 15.
constexpr std::uint32_t MAX_BACKSTEP = 0x7FFF;

}  // namespace

// The sums a following frame is expected to begin with. counted is passed apart from
// before.samples because a replaced frame may have changed its samples after samples_before had
// moved on; only decoded_before follows the changed value.
FrameTable::Running FrameTable::after(const IndexedFrame& before, std::uint16_t counted)
{
    return {before.offset + before.length,
            before.decoded_before + (before.decodes ? before.samples : 0u),
            before.samples_before + counted};
}

// True where a record gives back the exact frame. Samples must be a multiple of 32 up to 8160 to
// fit a byte. For layer 3, own_main_data is compared with length first, since the unsigned
// difference would wrap otherwise.
bool FrameTable::packs(const IndexedFrame& frame)
{
    const bool main_data_fits = frame.layer == 3
                                    ? frame.own_main_data <= frame.length &&
                                          frame.length - frame.own_main_data <= MAX_OVERHEAD
                                    : frame.own_main_data == 0 && frame.main_data_begin == 0;
    return frame.length <= MAX_LENGTH && frame.samples % SLOT_SAMPLES == 0 &&
           frame.samples / SLOT_SAMPLES <= 0xFF && frame.main_data_begin <= MAX_BACKSTEP &&
           frame.layer >= 1 && frame.layer <= 3 && main_data_fits;
}

// Appends the frame's bytes to records and moves coder on. Returns true only where no byte was
// added and a run's count went up instead, which replace_back must know to undo it.
bool FrameTable::code(const IndexedFrame& frame, bool kept_whole, Coder& coder)
{
    // At most the head, a length, samples, a layer and a two-byte back-step.
    std::array<std::uint8_t, 7> record{};
    std::size_t size = 0;
    const auto put = [&](std::uint32_t byte) { record[size++] = static_cast<std::uint8_t>(byte); };
    const auto append = [&] {
        records.insert(records.end(), record.begin(), record.begin() + size);
    };
    if (kept_whole) {
        put(LENGTH_FOLLOWS << LENGTH_CODE_AT);
        put(WHOLE_MARK & 0xFF);
        put(WHOLE_MARK >> 8);
        append();
        // No record has size 0, so the next frame cannot match and start a run on the mark.
        // coder.before stays at the last packed frame, as it does in walk.
        coder.record_size = 0;
        coder.run_count_at.reset();
        return false;
    }
    const Coded& before = coder.before;
    const Coded now{frame.length, frame.samples, frame.layer,
                    frame.layer == 3 ? frame.length - frame.own_main_data : 0u};
    // After a length of 417, 418 is LONGER and takes no further byte, while 420 is written out as
    // 0xA4, 0x01. The shorter case adds to now.length instead of subtracting from before.length,
    // which would wrap at 0.
    const std::uint8_t length_code = now.length == before.length       ? SAME_LENGTH
                                     : now.length == before.length + 1 ? LONGER
                                     : now.length + 1 == before.length ? SHORTER
                                                                       : LENGTH_FOLLOWS;
    const bool new_samples = now.samples != before.samples;
    const bool new_layer = now.layer != before.layer || now.overhead != before.overhead;
    put((frame.decodes ? DECODES : 0) | (frame.muted ? MUTED : 0) |
        (frame.side_info_refused ? REFUSED : 0) | length_code << LENGTH_CODE_AT |
        (new_samples ? NEW_SAMPLES : 0) | (new_layer ? NEW_LAYER : 0) |
        (frame.main_data_begin != 0 ? BACKSTEP_FOLLOWS : 0));
    if (length_code == LENGTH_FOLLOWS) {
        put(now.length & 0xFF);
        put(now.length >> 8);
    }
    if (new_samples)
        put(now.samples / SLOT_SAMPLES);
    // Layer 3 with an overhead of 36 gives 0xE4.
    if (new_layer)
        put(std::uint32_t{now.layer} << 6 | now.overhead);
    // Seven bits a byte, the high bit saying another follows.
    if (frame.main_data_begin >= 0x80) {
        // A back-step of 300 becomes 0xAC, 0x02: the low seven bits are 44, and 2 << 7 adds 256.
        put(0x80 | (frame.main_data_begin & 0x7F));
        put(frame.main_data_begin >> 7);
    } else if (frame.main_data_begin != 0) {
        put(frame.main_data_begin);
    }
    // Only a record that changes nothing it is coded against gives the same frame again.
    const bool repeats = length_code == SAME_LENGTH && !new_samples && !new_layer;
    // The bytes past a record's size are zero in both.
    const bool same_as_last = repeats && size == coder.record_size && record == coder.record;
    // With the count full at 255, neither this branch nor the next applies: the record is written
    // out afresh, and the next equal frame opens a new run.
    if (same_as_last && coder.run_count_at && records[*coder.run_count_at] < MAX_RUN) {
        records[*coder.run_count_at]++;
        return true;
    }
    if (same_as_last && !coder.run_count_at) {
        // The count starts at 1 for this frame itself. Six equal frames thus take a first record,
        // a second that changes nothing, and a count that rises from 1 to 4.
        records.insert(records.end(), {static_cast<std::uint8_t>(LENGTH_FOLLOWS << LENGTH_CODE_AT),
                                       static_cast<std::uint8_t>(RUN_MARK & 0xFF),
                                       static_cast<std::uint8_t>(RUN_MARK >> 8), 1});
        coder.run_count_at = records.size() - 1;
        return false;
    }
    append();
    coder.before = now;
    coder.record = record;
    coder.record_size = repeats ? size : 0;
    coder.run_count_at.reset();
    return false;
}

void FrameTable::push_back(const IndexedFrame& frame)
{
    const bool at_checkpoint = count % BLOCK_FRAMES == 0;
    if (at_checkpoint) {
        checkpoints.push_back(
            {{frame.offset, frame.decoded_before, frame.samples_before}, records.size()});
        // A fresh coder lets the block be decoded without the one before, and keeps a run from
        // crossing into it.
        after_last = Coder{};
    }
    bool follows = at_checkpoint;
    if (!follows) {
        // Uses the samples counted when the last frame was pushed, not those it may have been
        // given since.
        const Running expected = after(last, last_counted);
        follows = frame.offset == expected.offset &&
                  frame.decoded_before == expected.decoded_before &&
                  frame.samples_before == expected.samples_before;
    }
    last_whole = !follows || !packs(frame);
    last_record = records.size();
    // The state before this frame is kept so that replace_back can take the frame out and code it
    // again.
    before_last = after_last;
    last_in_run_count = code(frame, last_whole, after_last);
    if (last_whole)
        whole.push_back({count, frame, frame.samples});
    last = frame;
    last_counted = frame.samples;
    count++;
}

// Puts changed values in place of the last frame pushed, so the table must not be empty. The frame
// must keep its offset and both sample positions, because a packed record does not store them and
// they would be lost.
void FrameTable::replace_back(const IndexedFrame& frame)
{
    last = frame;
    // A frame already whole stays so, even if it would now pack: its mark stands, and its counted
    // samples are left as they were.
    if (last_whole) {
        whole.back().frame = frame;
        return;
    }
    // The frame after it follows from the samples it counted, which a settled yield changes.
    last_whole = frame.samples != last_counted || !packs(frame);
    // A frame inside a run has no bytes of its own. The count was at least 1 before it was raised,
    // so it does not fall to 0 here.
    if (last_in_run_count)
        records[*before_last.run_count_at]--;
    else
        records.resize(last_record);
    // Coding starts again from the state before the frame, or it would be coded against its own
    // old values.
    after_last = before_last;
    last_in_run_count = code(frame, last_whole, after_last);
    if (last_whole)
        whole.push_back({count - 1, frame, last_counted});
}

// Relies on whole being in ascending order of number, and on number having a mark in records; for
// another number the search would land on a wrong entry or the end.
const FrameTable::Whole& FrameTable::whole_record(std::size_t number) const
{
    return *std::lower_bound(
        whole.begin(), whole.end(), number,
        [](const Whole& kept, std::size_t wanted) { return kept.number < wanted; });
}

// Hands the frames from first up to end, not included, to take. Decoding starts at the head of
// first's block, and the frames before first are read only to bring the sums and the coding state
// up to date. end must not pass the number of frames held.
template <typename Take>
void FrameTable::walk(std::size_t first, std::size_t end, Take&& take) const
{
    Running place;
    Coded before;
    std::uint64_t at = 0;
    // The frame a run gives again, and how many more times.
    IndexedFrame repeated;
    std::uint32_t repeats_left = 0;
    const auto next_byte = [&] { return records[at++]; };
    const auto give = [&](std::size_t number, const IndexedFrame& frame, std::uint16_t counted) {
        if (number >= first)
            take(frame);
        // Moves on for frames not handed out too, as later ones depend on it.
        place = after(frame, counted);
    };
    for (std::size_t number = first / BLOCK_FRAMES * BLOCK_FRAMES; number < end; number++) {
        // A checkpoint's frame is coded however it follows the one before.
        if (number % BLOCK_FRAMES == 0) {
            place = checkpoints[number / BLOCK_FRAMES].place;
            at = checkpoints[number / BLOCK_FRAMES].byte;
            before = Coded{};
            repeats_left = 0;
        }
        // A repeated frame reads no bytes; only its offset and sample positions differ from the
        // frame that began the run.
        if (repeats_left > 0) {
            repeats_left--;
            repeated.offset = place.offset;
            repeated.decoded_before = place.decoded_before;
            repeated.samples_before = place.samples_before;
            give(number, repeated, repeated.samples);
            continue;
        }
        const std::uint8_t head = next_byte();
        const auto length_code = static_cast<std::uint8_t>(head >> LENGTH_CODE_AT & 3);
        std::uint32_t length = before.length;
        if (length_code == LONGER)
            length++;
        else if (length_code == SHORTER)
            length--;
        else if (length_code == LENGTH_FOLLOWS) {
            // Two reads in one expression would come in no set order.
            const std::uint32_t low = next_byte();
            length = low | std::uint32_t{next_byte()} << 8;
        }
        if (length == WHOLE_MARK) {
            const Whole& kept = whole_record(number);
            give(number, kept.frame, kept.counted);
            // Leaves before untouched, matching what the writer does after a mark.
            continue;
        }
        Coded now = before;
        now.length = length;
        if (head & NEW_SAMPLES)
            now.samples = static_cast<std::uint16_t>(next_byte() * SLOT_SAMPLES);
        if (head & NEW_LAYER) {
            const std::uint8_t byte = next_byte();
            now.layer = static_cast<std::uint8_t>(byte >> 6);
            now.overhead = byte & MAX_OVERHEAD;
        }
        IndexedFrame frame;
        frame.offset = place.offset;
        frame.decoded_before = place.decoded_before;
        frame.samples_before = place.samples_before;
        frame.length = now.length;
        frame.samples = now.samples;
        frame.layer = now.layer;
        if (now.layer == 3)
            frame.own_main_data = static_cast<std::uint16_t>(now.length - now.overhead);
        if (head & BACKSTEP_FOLLOWS) {
            const std::uint8_t low = next_byte();
            frame.main_data_begin =
                low < 0x80 ? low : static_cast<std::uint16_t>((low & 0x7F) | next_byte() << 7);
        }
        frame.side_info_refused = (head & REFUSED) != 0;
        frame.muted = (head & MUTED) != 0;
        frame.decodes = (head & DECODES) != 0;
        give(number, frame, frame.samples);
        before = now;
        // A run's count follows the record that begins it (no record in the next block
        // begins so, nor a whole frame's mark).
        if (at + 4 <= records.size() && records[at] == LENGTH_FOLLOWS << LENGTH_CODE_AT &&
            records[at + 1] == (RUN_MARK & 0xFF) && records[at + 2] == RUN_MARK >> 8) {
            // The count is taken up with the frame it follows, so the next passes of the loop use
            // it before reading another head byte.
            repeats_left = records[at + 3];
            at += 4;
            repeated = frame;
        }
    }
}

std::vector<IndexedFrame> FrameTable::range(std::size_t first, std::size_t end) const
{
    std::vector<IndexedFrame> frames;
    if (first >= end)
        return frames;
    frames.reserve(end - first);
    walk(first, end, [&](const IndexedFrame& frame) { frames.push_back(frame); });
    return frames;
}

// Decodes from the start of the block for one frame; range does that work once for a series.
IndexedFrame FrameTable::operator[](std::size_t number) const
{
    IndexedFrame found;
    walk(number, number + 1, [&](const IndexedFrame& frame) { found = frame; });
    return found;
}

// Gives the number of frames whose decoded_before is at or before sample, which is also the number
// of the first frame beyond it. With frames at 0, 1152 and 2304, sample 1151 gives 1 and 1152
// gives 2. Needs decoded_before never to fall from frame to frame.
std::size_t FrameTable::starting_by(std::uint64_t sample) const
{
    // The block of the last checkpoint at or before the sample holds the first frame after
    // it, or the next block starts with it.
    const auto later = std::upper_bound(checkpoints.begin(), checkpoints.end(), sample,
                                        [](std::uint64_t value, const Checkpoint& point) {
                                            return value < point.place.decoded_before;
                                        });
    // Holds for an empty table too, and keeps the subtraction below from wrapping.
    if (later == checkpoints.begin())
        return 0;
    const auto block = static_cast<std::size_t>(later - checkpoints.begin()) - 1;
    const std::size_t first = block * BLOCK_FRAMES;
    // The last block may be only partly filled.
    const std::size_t end = std::min(count, first + BLOCK_FRAMES);
    const std::vector<IndexedFrame> frames = range(first, end);
    const auto after_sample = std::upper_bound(frames.begin(), frames.end(), sample,
                                               [](std::uint64_t value, const IndexedFrame& frame) {
                                                   return value < frame.decoded_before;
                                               });
    // Where no frame of the block lies beyond the sample, this is end: the next block's first
    // frame, or the count of frames.
    return first + static_cast<std::size_t>(after_sample - frames.begin());
}

}  // namespace mpa_host
