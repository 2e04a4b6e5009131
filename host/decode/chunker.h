// Cuts a stream's frames into the chunks the add-on accepts: each starts at a frame header
// and holds at least three whole frames; the last frames of the stream join the last chunk.
// The add-on's sync check wants two whole frames and a third header in every chunk, so a
// stream of fewer than three frames passes it only when made up to three with silent frames
// (its last header over an all-zero body, which every layer decodes to silence); whoever asks
// for that cuts the output back to the stream's own samples.
//
// Asked to, the chunker cuts the stream into parts where the layer or the sampling rate
// changes: each part ends as a stream does, so that a decoder of its own decodes it as it
// would decode it alone. A change of channel count stays within a part: the add-on's decoder
// follows it, its bit reservoir and synthesis history going on over it.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <vector>

#include "chunk_source.h"
#include "frame_source.h"

namespace mpa_host {

enum class ShortStream { as_is, padded };
enum class Parts { whole_stream, one_per_format };

// The add-on's sync check looks at three consecutive headers within one chunk.
constexpr int FRAMES_PER_CHUNK = 3;
// An encoder that writes wrong CRC words writes them wrong in every frame: a stream whose
// first frames, this many, all carry CRC words and all fail has CRC words not worth checking.
constexpr int CRC_VERDICT_FRAMES = FRAMES_PER_CHUNK;

// Where the chunker's first frame lies in the stream, for a decode that starts part-way: its
// number among the audio frames, and the samples per channel before it at its sampling rate.
struct ChunkerStart {
    std::uint64_t frame = 0;
    std::uint64_t samples = 0;
    int sample_rate = 0;
};

class Chunker final : public ChunkSource {
public:
    explicit Chunker(FrameSource& frames, ShortStream short_stream = ShortStream::as_is,
                     Parts parts = Parts::whole_stream, const ChunkerStart& start = {});
    // The chunks of the current part, then nothing. The frame source's errors come after the
    // chunks of every frame read before them.
    std::optional<Chunk> next() override;
    // Once the current part has given its last chunk: begins the next part and says its
    // format, or nothing when the stream has ended.
    std::optional<FrameHeader> next_part();
    // Whether the stream's first CRC_VERDICT_FRAMES frames all carry CRC words that fail.
    // Reads them ahead, before any chunk is taken, for a chunker that starts at the stream's
    // first frame; false for one that starts later.
    bool crc_words_wrong();
    // Samples per channel of the stream's frames handed out so far; at the end of a part,
    // where the next part begins.
    std::uint64_t samples() const { return samples_out; }

private:
    struct Group {
        std::vector<std::uint8_t> bytes;
        std::vector<FramePlace> places;
        std::uint64_t samples = 0;  // per channel, of the stream's own frames
        int frames = 0;
        bigtime_t start_time = 0;
    };
    // The first frame of the next part, read with the end of this one.
    struct HeldFrame {
        FrameHeader header;
        std::vector<std::uint8_t> bytes;
        std::uint64_t offset;
    };
    void start();
    void read_group(Group& group);
    bool read_frame(Group& group);
    void add_frame(Group& group, const FrameHeader& header, std::span<const std::uint8_t> bytes,
                   std::uint64_t offset);
    void pad(Group& group) const;
    bigtime_t elapsed() const;
    void advance_clock(const FrameHeader& header);

    FrameSource& frames;
    ShortStream short_stream;
    Parts parts;
    Group out;
    Group ahead;
    bool started = false;
    std::exception_ptr scanner_error;
    std::optional<FrameHeader> part_format;
    std::optional<HeldFrame> next_part_first;
    std::uint64_t frames_read = 0;
    std::uint64_t samples_out = 0;
    // The clock counts samples at one sampling rate on top of the time before that rate.
    bigtime_t clock_base = 0;
    int64 clock_samples = 0;
    int clock_rate = 0;
    std::array<std::uint8_t, FRAME_HEADER_SIZE> last_header{};
    std::size_t last_length = 0;
    int failed_crc_words = 0;  // among the stream's first CRC_VERDICT_FRAMES frames
};

}  // namespace mpa_host
