/*
 * Stores a small packed record per frame and recomputes offsets and sample totals instead of
 * storing them with it. push_back() saves the totals as a checkpoint at each block's first frame;
 * walk() starts from a checkpoint and adds up frame after frame. A frame that does not follow from
 * the one before, or whose values do not fit the fields, goes into whole, with a flag bit in its
 * packed record. Lookups rely on whole staying sorted by frame number, which appending in order
 * ensures.
 */
#include "frame_table.h"

#include <algorithm>

namespace {

// The packed fields: bit offsets and widths in a 40-bit record.
constexpr int LENGTH_AT = 0, LENGTH_BITS = 12;
constexpr int SLOTS_AT = 12, SLOTS_BITS = 6;  // samples in slots of 32
constexpr int BACKSTEP_AT = 18, BACKSTEP_BITS = 9;
constexpr int OVERHEAD_AT = 27, OVERHEAD_BITS = 6;  // Layer III: the bytes before main data
constexpr int LAYER_AT = 33, LAYER_BITS = 2;
constexpr int REFUSED_AT = 35, MUTED_AT = 36, DECODES_AT = 37, WHOLE_AT = 39;
constexpr std::uint32_t SLOT_SAMPLES = 32;

constexpr bool fits(std::uint64_t value, int bits)
{
    return value < (std::uint64_t{1} << bits);
}

std::uint64_t field(std::uint64_t bits, int at, int width)
{
    return bits >> at & ((std::uint64_t{1} << width) - 1);
}

}  // namespace

// The totals the next frame should have. counted is apart from before.samples because
// replace_back() may change the samples after they were counted: with 1152 counted and 576
// settled, samples_before grows by 1152 but decoded_before by 576, or by 0 where the frame does
// not decode.
FrameTable::Running FrameTable::after(const IndexedFrame& before, std::uint16_t counted)
{
    return {before.offset + before.length,
            before.decoded_before + (before.decodes ? before.samples : 0u),
            before.samples_before + counted};
}

bool FrameTable::packs(const IndexedFrame& frame)
{
    // The comparison comes first because a larger own_main_data would make the difference wrap.
    // For the other layers pack() does not record own_main_data, so it must be zero.
    const bool main_data_fits =
        frame.layer == 3 ? frame.own_main_data <= frame.length &&
                               fits(frame.length - frame.own_main_data, OVERHEAD_BITS)
                         : frame.own_main_data == 0 && frame.main_data_begin == 0;
    return fits(frame.length, LENGTH_BITS) && frame.samples % SLOT_SAMPLES == 0 &&
           fits(frame.samples / SLOT_SAMPLES, SLOTS_BITS) &&
           fits(frame.main_data_begin, BACKSTEP_BITS) && frame.layer >= 1 && frame.layer <= 3 &&
           main_data_fits;
}

FrameTable::Packed FrameTable::pack(const IndexedFrame& frame, bool whole)
{
    std::uint64_t bits = 0;
    if (!whole) {
        // Stored as the difference because that is small: a 417-byte frame with 381 bytes of main
        // data stores 36.
        const std::uint64_t overhead = frame.layer == 3 ? frame.length - frame.own_main_data : 0;
        bits = std::uint64_t{frame.length} << LENGTH_AT |
               std::uint64_t{frame.samples / SLOT_SAMPLES} << SLOTS_AT |
               std::uint64_t{frame.main_data_begin} << BACKSTEP_AT | overhead << OVERHEAD_AT |
               std::uint64_t{frame.layer} << LAYER_AT |
               std::uint64_t{frame.side_info_refused} << REFUSED_AT |
               std::uint64_t{frame.muted} << MUTED_AT | std::uint64_t{frame.decodes} << DECODES_AT;
    } else {
        bits = std::uint64_t{1} << WHOLE_AT;
    }
    Packed packed;
    for (std::size_t byte = 0; byte < packed.size(); byte++)
        packed[byte] = static_cast<std::uint8_t>(bits >> (8 * byte));
    return packed;
}

IndexedFrame FrameTable::unpack(const Packed& packed, const Running& place)
{
    std::uint64_t bits = 0;
    for (std::size_t byte = 0; byte < packed.size(); byte++)
        bits |= std::uint64_t{packed[byte]} << (8 * byte);
    IndexedFrame frame;
    frame.offset = place.offset;
    frame.decoded_before = place.decoded_before;
    frame.samples_before = place.samples_before;
    frame.length = static_cast<std::uint32_t>(field(bits, LENGTH_AT, LENGTH_BITS));
    frame.samples = static_cast<std::uint16_t>(field(bits, SLOTS_AT, SLOTS_BITS) * SLOT_SAMPLES);
    frame.main_data_begin = static_cast<std::uint16_t>(field(bits, BACKSTEP_AT, BACKSTEP_BITS));
    frame.layer = static_cast<std::uint8_t>(field(bits, LAYER_AT, LAYER_BITS));
    if (frame.layer == 3)
        frame.own_main_data = static_cast<std::uint16_t>(
            frame.length - field(bits, OVERHEAD_AT, OVERHEAD_BITS));
    frame.side_info_refused = field(bits, REFUSED_AT, 1) != 0;
    frame.muted = field(bits, MUTED_AT, 1) != 0;
    frame.decodes = field(bits, DECODES_AT, 1) != 0;
    return frame;
}

void FrameTable::push_back(const IndexedFrame& frame)
{
    const bool at_checkpoint = count % BLOCK_FRAMES == 0;
    // A checkpoint needs no comparison with the frame before, and the first push is one, so last
    // is not read before it is set.
    if (at_checkpoint)
        checkpoints.push_back({frame.offset, frame.decoded_before, frame.samples_before});
    bool follows = at_checkpoint;
    if (!follows) {
        const Running expected = after(last, last_counted);
        follows = frame.offset == expected.offset &&
                  frame.decoded_before == expected.decoded_before &&
                  frame.samples_before == expected.samples_before;
    }
    const bool keep_whole = !follows || !packs(frame);
    packed.push_back(pack(frame, keep_whole));
    if (keep_whole)
        whole.push_back({count, frame, frame.samples});
    last = frame;
    last_counted = frame.samples;
    count++;
}

// Needs a frame already pushed. The new value must keep the old offset and totals, since a packed
// record does not hold them and the checkpoint is not updated.
void FrameTable::replace_back(const IndexedFrame& frame)
{
    // last_counted stays as pushed, since the next frame is expected to build on that count.
    last = frame;
    if (kept_whole(packed.back())) {
        whole.back().frame = frame;
        return;
    }
    // The frame after it follows from the samples it counted, which a settled yield changes.
    const bool still_packs = frame.samples == last_counted && packs(frame);
    packed.back() = pack(frame, !still_packs);
    if (!still_packs)
        whole.push_back({count - 1, frame, last_counted});
}

// Only for a frame whose packed record is flagged: the search result is dereferenced without a
// check for the end.
const FrameTable::Whole& FrameTable::whole_record(std::size_t number) const
{
    return *std::lower_bound(whole.begin(), whole.end(), number,
        [](const Whole& kept, std::size_t wanted) { return kept.number < wanted; });
}

template <typename Take>
void FrameTable::walk(std::size_t first, std::size_t end, Take&& take) const
{
    Running place;
    // Starts at the block's first frame, since a later one's totals are known only by adding up
    // those before it; frames below first are read but not handed out. end must not exceed the
    // number stored.
    for (std::size_t number = first / BLOCK_FRAMES * BLOCK_FRAMES; number < end; number++) {
        // A checkpoint's frame is packed however it follows the one before.
        if (number % BLOCK_FRAMES == 0)
            place = checkpoints[number / BLOCK_FRAMES];
        const Packed& bits = packed[number];
        const Whole* kept = kept_whole(bits) ? &whole_record(number) : nullptr;
        const IndexedFrame frame = kept ? kept->frame : unpack(bits, place);
        if (number >= first)
            take(frame);
        place = after(frame, kept ? kept->counted : frame.samples);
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

// Costs a walk from the block's start, so range() is cheaper for neighbouring frames.
IndexedFrame FrameTable::operator[](std::size_t number) const
{
    IndexedFrame found;
    walk(number, number + 1, [&](const IndexedFrame& frame) { found = frame; });
    return found;
}

// Returns how many frames have decoded_before at or below sample, which is also the number of the
// first frame past it: with starts 0, 1152 and 2304, sample 1152 gives 2. Both searches need
// decoded_before not to fall from one frame to the next.
std::size_t FrameTable::starting_by(std::uint64_t sample) const
{
    // The block of the last checkpoint at or before the sample holds the first frame after
    // it, or the next block starts with it.
    const auto later = std::upper_bound(checkpoints.begin(), checkpoints.end(), sample,
        [](std::uint64_t value, const Running& place) { return value < place.decoded_before; });
    // No checkpoint qualifies when the table is empty or the sample lies before the first frame.
    if (later == checkpoints.begin())
        return 0;
    const auto block = static_cast<std::size_t>(later - checkpoints.begin()) - 1;
    const std::size_t first = block * BLOCK_FRAMES;
    const std::size_t end = std::min(count, first + BLOCK_FRAMES);
    const std::vector<IndexedFrame> frames = range(first, end);
    const auto after_sample = std::upper_bound(frames.begin(), frames.end(), sample,
        [](std::uint64_t value, const IndexedFrame& frame) { return value < frame.decoded_before; });
    return first + static_cast<std::size_t>(after_sample - frames.begin());
}
