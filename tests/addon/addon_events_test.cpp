// The add-on's event records: one for each line the other factories' decoders write, in the
// same order and words, with the frame it is about and why; and one without a line for each
// frame that decodes whole, so that every frame the chunks hold is accounted for once.
#include <set>
#include <string>
#include <vector>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

struct Record {
    FrameEventKind kind;
    FrameFault fault;
    std::optional<std::uint64_t> frame;
    std::string line;

    bool operator==(const Record&) const = default;
};

void PrintTo(const Record& record, std::ostream* out)
{
    *out << "{kind " << record.kind << ", fault " << record.fault << ", frame "
         << (record.frame ? std::to_string(*record.frame) : "none") << ", \"" << record.line
         << "\"}";
}

std::vector<Record> records_of(const std::filesystem::path& path)
{
    FileSource source(path);
    FrameScanner frames(source);
    Chunker chunks(frames);
    std::vector<Record> records;
    AddonDecoder decoder(addon_image(), chunks, [&records](const DecoderEvent& event) {
        records.push_back({event.kind, event.fault,
                           event.frame ? std::optional(event.frame->index) : std::nullopt,
                           std::string(event.line)});
    });
    while (decoder.next()) {
    }
    return records;
}

struct LinesAndFrames {
    std::vector<std::string> lines;
    std::uint64_t frames = 0;  // the stream's own, in the chunks
};

// The lines of the same chunks decoded by the factory that takes a line sink, but the one that
// says the chunks have ended.
LinesAndFrames lines_of(const std::filesystem::path& path)
{
    FileSource source(path);
    FrameScanner frames(source);
    Chunker chunker(frames);
    std::vector<TestChunk> chunks;
    LinesAndFrames told;
    while (const auto chunk = chunker.next()) {
        chunks.push_back({Bytes(chunk->bytes.begin(), chunk->bytes.end()), chunk->start_time});
        told.frames += chunk->frames.size();
    }
    const DiagnosticSink sink = [](const char* line, void* cookie) {
        if (std::string_view(line) != "AudioDecoder: GetNextChunk failed")
            static_cast<std::vector<std::string>*>(cookie)->emplace_back(line);
    };
    TestHost host(std::move(chunks), sink, &told.lines);
    EXPECT_EQ(host.set_input_format(), B_OK);
    host.set_output_format();
    host.decode_to_end();
    return told;
}

struct EventCase {
    const char* stream;
    // The records of the frames that do not decode whole, without their lines.
    std::vector<Record> faults;
};

void PrintTo(const EventCase& c, std::ostream* out)
{
    *out << c.stream;
}

class AddonEvents : public testing::TestWithParam<EventCase> {};

TEST_P(AddonEvents, SayWhatTheLinesSayAndAccountForEveryFrame)
{
    const auto path = vector_path(GetParam().stream);
    const std::vector<Record> records = records_of(path);
    const LinesAndFrames told = lines_of(path);

    std::vector<std::string> lines;
    std::vector<Record> faults;
    std::vector<std::uint64_t> decoded;
    for (const Record& record : records) {
        if (record.kind == FRAME_DECODED) {
            EXPECT_TRUE(record.line.empty());
            ASSERT_TRUE(record.frame);
            decoded.push_back(*record.frame);
            continue;
        }
        lines.push_back(record.line);
        if (record.kind == FRAME_FORMAT)
            EXPECT_EQ(record, (Record{FRAME_FORMAT, FAULT_NONE, 0, record.line}));
        else
            faults.push_back({record.kind, record.fault, record.frame, {}});
    }
    EXPECT_EQ(lines, told.lines);
    EXPECT_EQ(faults, GetParam().faults);

    // Each frame once: decoded whole in order, or one the faults are about.
    EXPECT_TRUE(std::is_sorted(decoded.begin(), decoded.end()));
    const std::set<std::uint64_t> whole(decoded.begin(), decoded.end());
    EXPECT_EQ(whole.size(), decoded.size());
    std::set<std::uint64_t> faulted;
    for (const Record& fault : faults)
        faulted.insert(fault.frame.value());
    for (const std::uint64_t frame : faulted)
        EXPECT_EQ(whole.count(frame), 0u) << frame;
    EXPECT_EQ(whole.size() + faulted.size(), told.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AddonEvents,
    testing::Values(
        EventCase{"conformance/l2-fl10.bit", {}}, EventCase{"conformance/l1-fl3.bit", {}},
        // A value clamped, then the frame's Huffman data overruns its granule.
        EventCase{"streams/l3-nonstandard-compl-sideinfo-bigvalues.bit",
                  {{FRAME_DAMAGED, FAULT_BIG_VALUES_CLAMPED, 190, {}},
                   {FRAME_LOST, FAULT_MAIN_DATA_OVERRUN, 190, {}}}},
        EventCase{"streams/l2-nonstandard-test32-size.bit",
                  {{FRAME_LOST, FAULT_ALLOCATION_OVERRUN, 12, {}}}},
        // A frame refused, and the two after it, whose main data lay in it.
        EventCase{"streams/l3-nonstandard-compl-sideinfo-blocktype.bit",
                  {{FRAME_LOST, FAULT_BLOCK_TYPE, 81, {}},
                   {FRAME_LOST, FAULT_STEP_BACK, 82, {}},
                   {FRAME_LOST, FAULT_STEP_BACK, 83, {}}}},
        // The first two frames' main data begins before the stream: SetInputFormat's frame is
        // lost before the format is announced.
        EventCase{"conformance/l3-sin1k0db.bit",
                  {{FRAME_LOST, FAULT_STEP_BACK, 0, {}}, {FRAME_LOST, FAULT_STEP_BACK, 1, {}}}}));

// The records of a decoder of the events factory fed these chunks: kind, fault and offset, and
// whether a line came with it.
struct RawRecord {
    FrameEventKind kind;
    FrameFault fault;
    int64 offset;
    bool has_line;

    bool operator==(const RawRecord&) const = default;
};

void PrintTo(const RawRecord& record, std::ostream* out)
{
    *out << "{kind " << record.kind << ", fault " << record.fault << ", offset " << record.offset
         << (record.has_line ? ", a line}" : "}");
}

std::vector<RawRecord> raw_records_of(std::vector<Bytes> chunks)
{
    struct Feed {
        std::vector<Bytes> chunks;
        std::size_t next = 0;
        std::vector<RawRecord> records;
    } feed{std::move(chunks), 0, {}};
    const GetNextChunk next_chunk = [](const void** chunk, uint32* size, media_header*,
                                       void* cookie) -> status_t {
        auto& fed = *static_cast<Feed*>(cookie);
        if (fed.next == fed.chunks.size())
            return END_OF_CHUNKS;
        *chunk = fed.chunks[fed.next].data();
        *size = static_cast<uint32>(fed.chunks[fed.next++].size());
        return B_OK;
    };
    const FrameEventSink keep = [](const FrameEvent* event, void* cookie) {
        EXPECT_EQ(event->size, sizeof(FrameEvent));
        static_cast<Feed*>(cookie)->records.push_back(
            {event->kind, event->fault, event->offset, event->line != nullptr});
    };
    const DecoderPtr decoder =
        instantiate_decoder_with_events(addon_image(), next_chunk, &feed, keep, &feed, 0);
    if (decoder->SetInputFormat(media_format{}) != B_OK)
        return feed.records;
    media_format format{};
    EXPECT_EQ(decoder->SetOutputFormat(&format), B_OK);
    Bytes buffer(format.u.raw_audio.buffer_size);
    for (;;) {
        int64 frames = 0;
        media_header header{};
        media_decode_info info{};
        const status_t status = decoder->Decode(buffer.data(), &frames, &header, &info);
        if (status != B_OK && status != B_ERROR)
            return feed.records;
    }
}

const HeaderBytes STEREO_44100 = {0xFF, 0xFD, 0xA0, 0x04};  // Layer II, 192 kbit/s
constexpr int FRAME = 626;

// Offsets count every byte of the chunks taken, those of a chunk dropped too; the lines of a
// reset are about the frame the engine gave up on (the chunk it read it from is lost with it),
// and the frames after a reset count on.
TEST(AddonEvents, OffsetsCountTheBytesOfEveryChunkTaken)
{
    const Bytes frames = silent_frames(STEREO_44100, FRAME, 3);
    const Bytes junk(1000, 0x55);
    // Two stray bytes at its end: the engine reads the next chunk's header out of place.
    Bytes stray_tail = frames;
    stray_tail.insert(stray_tail.end(), {0x00, 0x00});
    const int64 junk_at = 3 * FRAME;
    const int64 stray_at = junk_at + 1000 + 3 * FRAME;
    const int64 next_at = stray_at + 2;
    const int64 last_at = next_at + 3 * FRAME;
    const auto decoded = [](int64 offset) {
        return RawRecord{FRAME_DECODED, FAULT_NONE, offset, false};
    };
    const std::vector<RawRecord> expected = {
        decoded(0),
        {FRAME_FORMAT, FAULT_NONE, 0, true},
        decoded(FRAME),
        decoded(2 * FRAME),
        {FRAME_LOST, FAULT_CHUNK_OUT_OF_SYNC, junk_at, true},
        decoded(junk_at + 1000),
        decoded(junk_at + 1000 + FRAME),
        decoded(junk_at + 1000 + 2 * FRAME),
        {FRAME_LOST, FAULT_RESERVED_SAMPLE_RATE, stray_at, true},
        {FRAME_LOST, FAULT_DECODE_FAILED, stray_at, true},
        {FRAME_LOST, FAULT_ENGINE_RESET, stray_at, true},
        decoded(last_at),
        decoded(last_at + FRAME),
        decoded(last_at + 2 * FRAME),
        // Once in the call that meets the end, once in the next.
        {DECODER_NOTE, FAULT_SOURCE_ENDED, last_at + 2 * FRAME, true},
        {DECODER_NOTE, FAULT_SOURCE_ENDED, last_at + 2 * FRAME, true},
    };
    EXPECT_EQ(raw_records_of({frames, junk, stray_tail, frames, frames}), expected);
}

}  // namespace
