#include "frame_scanner.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "free_format.h"
#include "host_error.h"
#include "junk_skip.h"
#include "tag_fields.h"
#include "tag_reader.h"
#include "vbr_header.h"

namespace mpa_host {

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;
// Bytes kept before the read position, so that an APE tag found at its footer (after its
// items, which the scanner passed over as junk) can still be read, and the last frames
// returned handed on.
constexpr std::size_t KEPT_BEHIND = 16 * 1024;
// Of a tag's bytes, those read for its text: the text frames come first in a tag whose
// pictures would make it larger.
constexpr std::size_t MAX_TAG_TEXT_BYTES = 1024 * 1024;
// Tags past this many are still skipped but no longer listed: a hostile input of nothing but
// tags must not grow the list without bound.
constexpr std::size_t MAX_LISTED_TAGS = 64;
// Frames of one stream, each where the one before ends, that show a tag's body to hold audio:
// its size is wrong, and it ends where they begin. A body's bytes line up so by chance far
// more rarely than a stray header after junk, which two successors confirm.
constexpr int FRAMES_CONFIRMING_AUDIO = 4;

std::string seconds_text(std::uint64_t samples, int sample_rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(samples) / sample_rate);
    return text;
}

std::string counted(std::uint64_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What a frame's header says that the stream's does not. The sampling rates tell the MPEG
// versions apart.
std::string format_difference(const FrameHeader& stream, const FrameHeader& frame)
{
    if (frame.sample_rate != stream.sample_rate)
        return std::to_string(frame.sample_rate) + " Hz in a stream at " +
               std::to_string(stream.sample_rate) + " Hz";
    if (frame.layer != stream.layer)
        return "Layer " + std::string(static_cast<std::size_t>(frame.layer), 'I') + " in a Layer " +
               std::string(static_cast<std::size_t>(stream.layer), 'I') + " stream";
    return counted(frame.channels, "channel") + " in a stream of " +
           counted(stream.channels, "channel");
}

// The first bytes of a frame header, as far as the sync shows.
bool begins_header(std::span<const std::uint8_t> bytes)
{
    return !bytes.empty() && bytes[0] == 0xFF && (bytes.size() < 2 || (bytes[1] & 0xE0) == 0xE0);
}

}  // namespace

FrameScanner::FrameScanner(ByteSource& source, ScanNotice notice)
    : source(source),
      notice(std::move(notice))
{
}

bool FrameScanner::fill(std::size_t count)
{
    while (available() < count) {
        if (source_done)
            return false;
        if (pos > KEPT_BEHIND) {
            const std::size_t dropped = pos - KEPT_BEHIND;
            window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(dropped));
            window_offset += dropped;
            pos = KEPT_BEHIND;
        }
        const std::size_t old_size = window.size();
        window.resize(old_size + std::max(READ_BLOCK, count - available()));
        const std::size_t got = source.read(std::span(window).subspan(old_size));
        window.resize(old_size + got);
        source_done = got == 0;
    }
    return true;
}

std::optional<Frame> FrameScanner::recent_frame(std::uint64_t offset) const
{
    for (const Returned& frame : recent) {
        if (frame.length > 0 && frame.offset == offset && offset >= window_offset &&
            offset - window_offset + frame.length <= window.size())
            return Frame{frame.header,
                         std::span(window).subspan(static_cast<std::size_t>(offset - window_offset),
                                                   frame.length),
                         offset};
    }
    return std::nullopt;
}

std::span<const std::uint8_t> FrameScanner::bytes_at(std::size_t offset, std::size_t count) const
{
    const std::size_t start = std::min(pos + offset, window.size());
    return std::span(window).subspan(start, std::min(count, window.size() - start));
}

void FrameScanner::skip(std::uint64_t count)
{
    while (count > 0 && fill(1)) {
        const std::size_t step =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, available()));
        pos += step;
        count -= step;
    }
}

std::optional<FrameHeader> FrameScanner::header_at(std::size_t offset)
{
    if (!fill(offset + FRAME_HEADER_SIZE))
        return std::nullopt;
    const auto header = bytes_at(offset, FRAME_HEADER_SIZE).first<FRAME_HEADER_SIZE>();
    const std::uint32_t word = header_word(header);
    // Most frames repeat the header of the frame before them.
    if (!is_free_format_header(word))
        return last_header && word == last_word ? last_header : parse_frame_header(header);
    // A free-format frame ends where the next header of its stream begins. Filling may move
    // the window: the bytes are taken after it.
    fill(offset + MAX_FREE_FORMAT_FRAME + FRAME_HEADER_SIZE);
    const auto frame = bytes_at(offset, MAX_FREE_FORMAT_FRAME + FRAME_HEADER_SIZE);
    const bool same_stream_before = last_header && last_header->free_format &&
                                    (last_word & STREAM_BITS) == (word & STREAM_BITS);
    const auto byte_at = [&frame](std::int32_t at) { return frame[static_cast<std::size_t>(at)]; };
    const std::int32_t learnt = same_stream_before ? free_format_unpadded : 0;
    std::int32_t length =
        free_format_length(word, byte_at, static_cast<std::int32_t>(frame.size()), learnt);
    // Where the input ends first, a frame of the stream's length is cut short.
    if (length == 0 && learnt > 0)
        length = learnt + ::padding_bytes(word);
    if (length <= 0)
        return std::nullopt;
    return parse_frame_header(frame.first<FRAME_HEADER_SIZE>(), length);
}

bool FrameScanner::tag_at(std::size_t offset)
{
    fill(offset + TAG_PROBE_SIZE);
    return recognise_tag(bytes_at(offset, TAG_PROBE_SIZE), input_offset() + offset).has_value();
}

bool FrameScanner::skip_tag()
{
    fill(TAG_PROBE_SIZE);
    auto tag = recognise_tag(bytes_at(0, TAG_PROBE_SIZE), input_offset());
    if (!tag)
        return false;
    Tag& info = tag->info;
    const std::string the_tag = "the " + info.kind + " tag";
    // A tag seen from its footer began after what came before it.
    if (info.offset < boundary_offset) {
        info.size -= boundary_offset - info.offset;
        info.offset = boundary_offset;
        tell(the_tag + " that ends at byte " + std::to_string(info.offset + info.size) +
             " claims to begin before the frames before it end: it is taken to begin at byte " +
             std::to_string(info.offset));
    }
    // A tag seen from its footer has its items behind the read position, where the window
    // may still hold them.
    std::vector<std::uint8_t> bytes;
    if (info.offset < input_offset() && info.offset >= window_offset)
        bytes.assign(window.begin() + static_cast<std::ptrdiff_t>(info.offset - window_offset),
                     window.begin() + static_cast<std::ptrdiff_t>(pos));
    // A tag whose size runs past the end of the input, without audio in it, ends the stream;
    // skipping reads no more than the input holds and keeps no more of it than its text needs.
    if (const auto audio = skip_tag_body(tag->skip, bytes)) {
        const std::uint64_t claimed = info.size;
        info.size = *audio - info.offset;
        tell(the_tag + " claims " + counted(claimed, "byte") + " from byte " +
             std::to_string(info.offset) + ", but audio frames begin inside it at byte " +
             std::to_string(*audio) + ": it is taken to end there");
    }
    keep_tag_fields(learnt.tag_fields, info.kind, bytes);
    if (learnt.tags.size() < MAX_LISTED_TAGS)
        learnt.tags.push_back(info);
    boundary_offset = input_offset();
    return true;
}

std::optional<std::uint64_t> FrameScanner::skip_tag_body(std::uint64_t count,
                                                         std::vector<std::uint8_t>& bytes)
{
    const auto keep = [&](std::size_t size) {
        const auto skipped = bytes_at(
            0, std::min(size, MAX_TAG_TEXT_BYTES - std::min(MAX_TAG_TEXT_BYTES, bytes.size())));
        bytes.insert(bytes.end(), skipped.begin(), skipped.end());
    };
    std::uint64_t skipped = 0;
    std::size_t at = 1;  // the tag's own first byte is no frame
    while (skipped < count && fill(at + 1)) {
        const std::size_t end =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - skipped, available()));
        while (at < end) {
            at += junk_before_candidate(bytes_at(at, end - at));
            if (at < end && audio_begins_at(at)) {
                keep(at);
                pos += at;
                return input_offset();
            }
            at++;
        }
        keep(end);
        pos += end;
        skipped += end;
        at = 0;
    }
    return std::nullopt;
}

bool FrameScanner::audio_begins_at(std::size_t offset)
{
    const auto first = header_at(offset);
    if (!first)
        return false;
    std::size_t at = offset;
    for (int frame = 0; frame < FRAMES_CONFIRMING_AUDIO; frame++) {
        // The end of the input stands in for the last ones.
        if (!fill(at + FRAME_HEADER_SIZE))
            return frame >= 2;
        const auto header = header_at(at);
        if (!header || !same_stream(*first, *header))
            return false;
        at += static_cast<std::size_t>(header->frame_length);
    }
    return true;
}

bool FrameScanner::lines_up(const FrameHeader& header)
{
    // The next frame position must hold a header of the same stream or a tag, unless the input
    // ends first; after junk, where a stray header is likelier, so must the one after. Where the
    // end stands in for a successor, the frame must also belong to the stream found so far: in
    // the rest of a cut frame a stray header would pass.
    const bool of_this_stream = keeps_format(header);
    const int successors = at_boundary ? 1 : 2;
    std::size_t at = static_cast<std::size_t>(header.frame_length);
    for (int successor = 0; successor < successors; successor++) {
        if (!fill(at + FRAME_HEADER_SIZE))
            return of_this_stream;
        if (tag_at(at))
            return true;
        const auto next = header_at(at);
        if (!next || !same_stream(header, *next))
            return false;
        at += static_cast<std::size_t>(next->frame_length);
    }
    return true;
}

bool FrameScanner::keeps_format(const FrameHeader& header) const
{
    return !last_header || same_format(*last_header, header);
}

std::optional<FrameHeader> FrameScanner::disputed_format(const FrameHeader& header)
{
    if (last_header && same_format(*last_header, header))
        return std::nullopt;
    // A change of format holds where the next frame goes on in it; so does the first frame's.
    const auto next = header_at(static_cast<std::size_t>(header.frame_length));
    if (next && same_format(header, *next))
        return std::nullopt;
    // Without a frame before it, the first frame sets the format unless the next one disputes it.
    return last_header ? last_header : next;
}

bool FrameScanner::read_vbr_header(const Frame& frame)
{
    const auto vbr = read_vbr_frame(frame.header, frame.bytes);
    if (!vbr)
        return false;
    learnt.vbr_header = vbr->header;
    learnt.gapless = vbr->gapless;
    learnt.replay_gain = vbr->replay_gain;
    return true;
}

std::string FrameScanner::place(std::uint64_t offset) const
{
    // Before the first audio frame no sample has passed, whatever the rate.
    const int rate = learnt.frames > 0 ? learnt.first.sample_rate : 1;
    return "at " + seconds_text(learnt.samples, rate) + " (byte " + std::to_string(offset) + ")";
}

void FrameScanner::tell(const std::string& line) const
{
    if (notice)
        notice(line);
}

void FrameScanner::count_left_out()
{
    const int rate = learnt.frames > 0 ? learnt.first.sample_rate : 1;
    learnt.left_out.add({static_cast<double>(learnt.samples) / rate, input_offset()});
}

void FrameScanner::note_damaged_frame(const FrameHeader& header, const FrameHeader& stream)
{
    count_left_out();
    tell("a damaged frame " + place(input_offset()) + " is left out: its header says " +
         format_difference(stream, header) + ", and no frame after it does");
}

// A stream cut short is no damage: an encoder that leaves out the last frame's padding byte
// makes one of every few files end so.
void FrameScanner::note_cut_frame(const std::string& how_far)
{
    tell("the input ends inside a frame, " + how_far + ": the frame " + place(input_offset()) +
         " is left out");
}

void FrameScanner::note_format_change(const Frame& frame)
{
    if (learnt.frames == 0 || learnt.format_change)
        return;
    const FrameHeader& first = learnt.first;
    const FrameHeader& now = frame.header;
    const auto here = [&](const std::string& what_changes) {
        return FormatChange{learnt.samples, frame.offset, what_changes, what_changes};
    };
    if (now.sample_rate == first.sample_rate) {
        if (now.layer != first.layer && !learnt.layer_change)
            learnt.layer_change = LayerChange{
                here("the layer changes from Layer " + std::to_string(first.layer) + " to Layer " +
                     std::to_string(now.layer) + " " + place(frame.offset)),
                learnt.frames};
        if (now.channels != first.channels && !learnt.channel_change)
            learnt.channel_change =
                here("the channel count changes from " + std::to_string(first.channels) + " to " +
                     std::to_string(now.channels) + " " + place(frame.offset));
        return;
    }
    learnt.format_change =
        here("the sampling rate changes from " + std::to_string(first.sample_rate) + " Hz to " +
             std::to_string(now.sample_rate) + " Hz " + place(frame.offset));
    learnt.format_change->message += "; the output stops there";
}

void FrameScanner::count_audio(const Frame& frame)
{
    // Decoding ends at a change of sampling rate, and so do the figures; the frames after it
    // are still read, for the tags beyond them.
    if (learnt.format_change)
        return;
    const FrameHeader& header = frame.header;
    if (learnt.frames == 0) {
        learnt.first = header;
        learnt.mode = header.mode;
        learnt.crc = header.crc;
    }
    learnt.variable_bitrate =
        learnt.variable_bitrate || header.bitrate_kbps != learnt.first.bitrate_kbps;
    learnt.most_channels = std::max(learnt.most_channels, header.channels);
    if (places.size() == PLACED_FRAMES)
        places.pop_front();
    places.push_back({learnt.samples, frame.offset});
    learnt.frames++;
    learnt.samples += static_cast<std::uint64_t>(header.samples_per_frame);
    audio_bytes += frame.bytes.size();
    learnt.average_bitrate_kbps = static_cast<double>(audio_bytes) * 8 * header.sample_rate /
                                  (static_cast<double>(learnt.samples) * 1000);
}

bool FrameScanner::takes_free_format(const FrameHeader& header) const
{
    return !header.free_format || at_boundary ||
           (last_header && last_header->free_format && same_stream(*last_header, header));
}

void FrameScanner::note_lone_free_format()
{
    count_left_out();
    tell("a damaged frame " + place(input_offset()) +
         " is left out: its header says free format, and no frame after it does");
}

void FrameScanner::refuse_no_audio() const
{
    if (learnt.vbr_header)
        throw HostError("no decodable MPEG audio stream: the input holds a VBR header frame and no "
                        "audio frames");
    throw HostError("no decodable MPEG audio stream: no MPEG audio frame in the " +
                    std::to_string(input_offset()) + " bytes of the input");
}

std::optional<Frame> FrameScanner::next()
{
    while (fill(FRAME_HEADER_SIZE)) {
        if (skip_tag()) {
            in_sync = false;
            at_boundary = true;
            continue;
        }
        if (const auto header = header_at(0); header && takes_free_format(*header)) {
            const auto length = static_cast<std::size_t>(header->frame_length);
            const bool whole = fill(length);
            if (whole && (in_sync || lines_up(*header))) {
                const auto disputed = disputed_format(*header);
                if (disputed) {
                    note_damaged_frame(*header, *disputed);
                } else {
                    const Frame frame{*header, bytes_at(0, length), input_offset()};
                    pos += length;
                    boundary_offset = input_offset();
                    in_sync = true;
                    at_boundary = true;
                    // Only the first frame of a stream can be its VBR header frame.
                    const bool first = !last_header;
                    last_header = frame.header;
                    last_word = header_word(frame.bytes.first<FRAME_HEADER_SIZE>());
                    if (frame.header.free_format)
                        free_format_unpadded = frame.header.frame_length - padding_bytes(last_word);
                    if (first && read_vbr_header(frame))
                        continue;
                    note_format_change(frame);
                    count_audio(frame);
                    recent[1] = recent[0];
                    recent[0] = {frame.header, frame.offset, frame.bytes.size()};
                    return frame;
                }
            } else if (!whole && at_boundary && keeps_format(*header)) {
                note_cut_frame(counted(length - available(), "byte") + " short");
            }
        } else if (at_boundary && last_header &&
                   is_free_format_header(
                       header_word(bytes_at(0, FRAME_HEADER_SIZE).first<FRAME_HEADER_SIZE>()))) {
            note_lone_free_format();
        }
        in_sync = false;
        at_boundary = false;
        pos++;
        pos += junk_before_candidate(std::span(window).subspan(pos));
    }
    // The last bytes, too few for a header, are junk, or the start of a frame cut short.
    if (at_boundary && last_header && begins_header(bytes_at(0, available())))
        note_cut_frame(counted(available(), "byte") + " into its header");
    pos = window.size();
    at_boundary = false;
    if (learnt.frames == 0)
        refuse_no_audio();
    return std::nullopt;
}

}  // namespace mpa_host
