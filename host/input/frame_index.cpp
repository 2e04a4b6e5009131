#include "frame_index.h"

#include <algorithm>

#include "chunker.h"
#include "crc_check.h"
#include "host_error.h"

namespace mpa_host {

namespace {

// The engine's back-step reaches only genuine main data at the end of the previous frame, and
// less than its room before each body.
constexpr int BACKSTEP_ROOM = 512;
// The synthesis window reads the 16 newest columns of its history, and its ring of 16 column
// positions advances by one per time slot of 32 samples.
constexpr int HISTORY_SLOTS = 16;
constexpr int SLOT_SAMPLES = 32;
constexpr std::uint64_t RING_PERIOD_SAMPLES = HISTORY_SLOTS * SLOT_SAMPLES;
// A Layer III granule's slots also need the hybrid filterbank's overlap, which the granule
// before leaves.
constexpr int GRANULE_SLOTS = 18;
constexpr std::size_t MAX_WARM_UP_FRAMES = 64;

// Follows the engine's bookkeeping of the main data it holds, frame by frame: whether a frame
// decodes, and how much main data the next may step back into.
struct ReservoirModel {
    int available = 0;

    bool decodes(const IndexedFrame& frame)
    {
        if (frame.layer != 3) {
            available = 0;
            return true;
        }
        if (frame.muted) {
            available = frame.own_main_data + std::min(available, BACKSTEP_ROOM - 1);
            return true;
        }
        if (frame.side_info_refused) {
            available = frame.own_main_data;
            return false;
        }
        const int backstep = frame.main_data_begin;
        if (backstep > available || backstep >= BACKSTEP_ROOM) {
            // A lost frame still carries the main data before it into its half.
            available = frame.own_main_data + std::min(available, BACKSTEP_ROOM - 1);
            return false;
        }
        available = frame.own_main_data + backstep;
        return true;
    }
};

}  // namespace

namespace {

// The decoder's own verdict, from the same frames: a chunker's look at the stream's first ones.
bool crc_words_wrong(RandomAccessSource& source)
{
    SequentialReader reader(source);
    FrameScanner frames(reader);
    return Chunker(frames).crc_words_wrong();
}

}  // namespace

FrameIndex::FrameIndex(RandomAccessSource& source, ScanNotice notice, bool check_crc)
    : reader(source),
      scanner(reader, std::move(notice)),
      source(source),
      check_crc(check_crc && !crc_words_wrong(source))
{
    scan_one();
}

IndexedFrame FrameIndex::describe(const Frame& frame)
{
    const FrameHeader& header = frame.header;
    IndexedFrame entry;
    entry.offset = frame.offset;
    entry.length = static_cast<std::uint32_t>(frame.bytes.size());
    entry.samples = static_cast<std::uint16_t>(header.samples_per_frame);
    entry.layer = static_cast<std::uint8_t>(header.layer);
    last_doubtful = false;
    bool fits = true;
    if (header.layer == 3) {
        const SideInfoFacts side = yields.read_side_info(frame.bytes);
        entry.side_info_refused = side.refused;
        entry.main_data_begin = static_cast<std::uint16_t>(side.main_data_begin);
        entry.own_main_data = static_cast<std::uint16_t>(side.own_main_data);
        // Main data from before a gap in the frames is not what the encoder stepped back to.
        last_doubtful = side.doubtful || side.main_data_begin > main_data_since_gap;
        main_data_since_gap = std::min(main_data_since_gap + side.own_main_data, BACKSTEP_ROOM);
    } else {
        fits = yields.allocation_fits(frame.bytes);
    }
    ReservoirModel model{main_data_available};
    bool reaches = model.decodes(entry);
    // The frame before, muted, would have carried on more main data for this one, whose main
    // data then reaches into a damaged frame's.
    if (!reaches && !entry.side_info_refused && unchecked_crc && last_fails_crc()) {
        mute_last();
        main_data_since_gap = entry.own_main_data;
        last_doubtful = true;
        model = ReservoirModel{main_data_available};
        reaches = model.decodes(entry);
    }
    unchecked_crc = false;
    // Muted or not, a frame that decodes in full leaves what the frames after it need, unless
    // one steps back further than it leaves: its CRC is checked only then.
    if (check_crc && header.crc) {
        if (reaches && fits && !last_doubtful)
            unchecked_crc = header.layer == 3;
        else if (!crc_holds(frame.bytes))
            model.available = mute(entry, main_data_available);
    }
    available_before_last = main_data_available;
    main_data_available = model.available;
    entry.decodes = (reaches || entry.muted) && (fits || entry.muted) && !past_format_change(entry);
    return entry;
}

int FrameIndex::mute(IndexedFrame& entry, int available_before)
{
    entry.muted = true;
    ReservoirModel model{available_before};
    model.decodes(entry);
    last_doubtful = false;
    // The frames after it step back into main data from before the damage.
    main_data_since_gap = 0;
    return model.available;
}

bool FrameIndex::last_fails_crc()
{
    const IndexedFrame last = indexed.back();
    std::vector<std::uint8_t> bytes(last.length);
    copy_frame_bytes(last, 0, bytes);
    return !crc_holds(bytes);
}

void FrameIndex::copy_frame_bytes(const IndexedFrame& frame, std::size_t from,
                                  std::span<std::uint8_t> into)
{
    if (const auto held = recent_frame(frame)) {
        std::copy_n(held->bytes.begin() + static_cast<std::ptrdiff_t>(from), into.size(),
                    into.begin());
        return;
    }
    if (source.read_at(frame.offset + from, into) < into.size())
        throw InputError("the input changed while it was read: frame at byte " +
                         std::to_string(frame.offset) + " is cut short");
}

void FrameIndex::mute_last()
{
    IndexedFrame last = indexed.back();
    main_data_available = mute(last, available_before_last);
    indexed.replace_back(last);
    unchecked_crc = false;
}

bool FrameIndex::scan_one()
{
    if (scanned_all)
        return false;
    const auto frame = scanner.next();
    if (!indexed.empty()) {
        const bool followed_directly =
            frame && frame->offset == indexed.back().offset + indexed.back().length;
        settle_last(followed_directly);
        if (!followed_directly)
            main_data_since_gap = 0;
    }
    if (!frame) {
        scanned_all = true;
        pad_short_part();
        return false;
    }
    // A new part's decoder holds no main data, and a frame of another layer leaves none: the
    // model's reservoir empties at a change of layer of itself.
    if (!indexed.empty() && frame->header.layer != indexed.back().layer) {
        pad_short_part();
        part_starts.push_back(indexed.size());
    }
    IndexedFrame entry = describe(*frame);
    entry.decoded_before = decoded_total;
    entry.samples_before = samples_total;
    if (entry.decodes)
        decoded_total += entry.samples;
    samples_total += entry.samples;
    part_frame_samples = entry.samples;
    indexed.push_back(entry);
    return true;
}

void FrameIndex::settle_last(bool followed_directly)
{
    const IndexedFrame last = indexed.back();
    // Huffman data in doubt, or running up to bytes that are not the next frame's: the
    // engine's own reading of the granules says where the frame's output ends.
    if (!last.decodes || last.layer != 3 || last.muted || (followed_directly && !last_doubtful))
        return;
    if (unchecked_crc && last_fails_crc()) {
        mute_last();
        return;
    }
    const auto yield = static_cast<std::uint16_t>(yields.layer3_yield(main_data_of_last()));
    decoded_total -= last.samples - yield;
    IndexedFrame settled = last;
    settled.samples = yield;
    settled.decodes = yield > 0;
    indexed.replace_back(settled);
}

std::vector<std::uint8_t> FrameIndex::main_data_of_last()
{
    // What a decode holds is the end of the main data of the frames before, one after the
    // other: the model lets a frame step back only that far. They are read in order, as a
    // source read front to back is read.
    const IndexedFrame last = indexed.back();
    std::vector<std::uint8_t> main_data(last.main_data_begin + last.own_main_data);
    std::size_t first = indexed.size();
    std::size_t gathered = 0;
    while (gathered < main_data.size() && first > 0)
        gathered += indexed[--first].own_main_data;
    const std::size_t excess = gathered - std::min(gathered, main_data.size());
    std::size_t end = main_data.size() - std::min(gathered, main_data.size());
    const std::vector<IndexedFrame> frames = indexed.range(first, indexed.size());
    for (std::size_t at = first; at < indexed.size(); at++) {
        const IndexedFrame& frame = frames[at - first];
        // The first frame gives only the end of its main data.
        const std::size_t take = frame.own_main_data - (at == first ? excess : 0);
        copy_frame_bytes(frame, frame.length - take, std::span(main_data).subspan(end, take));
        end += take;
    }
    return main_data;
}

void FrameIndex::pad_short_part()
{
    const std::size_t frames = indexed.size() - part_starts.back();
    if (frames == 0 || frames >= FRAMES_PER_CHUNK || past_format_change(indexed.back()))
        return;
    // The output of such a part keeps no more samples than its own frames hold.
    const IndexedFrame first = indexed[part_starts.back()];
    const std::uint64_t padded =
        decoded_total - first.decoded_before + (FRAMES_PER_CHUNK - frames) * part_frame_samples;
    decoded_total = first.decoded_before + std::min(padded, samples_total - first.samples_before);
}

bool FrameIndex::past_format_change(const IndexedFrame& entry) const
{
    const auto& change = scanner.info().format_change;
    return change && entry.offset >= change->byte_offset;
}

std::size_t FrameIndex::part_start(std::size_t number) const
{
    return *(std::upper_bound(part_starts.begin(), part_starts.end(), number) - 1);
}

bool FrameIndex::reach(std::size_t number)
{
    while (indexed.size() <= number + 1 && scan_one()) {
    }
    return indexed.size() > number;
}

void FrameIndex::reach_sample(std::uint64_t sample)
{
    // Until a frame after the one holding the sample is found, which settles that one.
    while ((indexed.empty() || indexed.back().decoded_before <= sample) && scan_one()) {
    }
}

void FrameIndex::complete()
{
    while (scan_one()) {
    }
}

std::size_t FrameIndex::frame_holding(std::uint64_t sample) const
{
    // The last frame that starts at or before the sample and decodes.
    auto at = indexed.starting_by(sample);
    while (at > 0 && !indexed[at - 1].decodes)
        at--;
    return at > 0 ? at - 1 : 0;
}

WarmUp FrameIndex::warm_up_for(std::size_t target) const
{
    // A part's decoder starts fresh at the part's first frame, as a decode from the start does
    // at frame 0: the part is a stream of its own here.
    const std::size_t part = part_start(target);
    const std::size_t first_decoding = [&] {
        std::size_t first = part;
        while (first < target && !indexed[first].decodes)
            first++;
        return first;
    }();
    // The target's first slot reads the 15 slots before it from the synthesis history, and in
    // Layer III their granule reads the overlap of the granule before: those frames must
    // decode as they do from the start, so the warm-up's first decoded frame lies before them.
    const int needed_slots = HISTORY_SLOTS - 1 + (indexed[target].layer == 3 ? GRANULE_SLOTS : 0);
    std::size_t latest = target;
    for (int slots = 0; slots < needed_slots;) {
        if (latest == part)
            return {part, part};
        latest--;
        if (indexed[latest].decodes)
            slots += indexed[latest].samples / SLOT_SAMPLES;
    }
    // From a fresh engine a Layer III decode loses frames until the main data they step back
    // into is its own; from its first decoded frame on it holds what a decode from the part's
    // start holds. That frame must also meet the synthesis ring where that decode meets it, at
    // the ring's first position: a multiple of its period in slots from the part's first
    // decoded sample. A stream that decodes at all finds one within a few ring periods and
    // reservoir spans; past that the decode starts where the part does.
    const std::uint64_t ring_origin = indexed[part].decoded_before;
    const std::size_t earliest =
        latest > part + MAX_WARM_UP_FRAMES ? latest - MAX_WARM_UP_FRAMES : part;
    const std::vector<IndexedFrame> window = indexed.range(earliest, latest + 1);
    const auto in_window = [&](std::size_t number) -> const IndexedFrame& {
        return window[number - earliest];
    };
    for (std::size_t start = latest + 1; start-- > earliest;) {
        ReservoirModel model;
        std::size_t first = start;
        while (first <= latest && !model.decodes(in_window(first)))
            first++;
        if (first <= latest &&
            (in_window(first).decoded_before - ring_origin) % RING_PERIOD_SAMPLES == 0)
            return {start, first};
    }
    return {part, first_decoding};
}

}  // namespace mpa_host
