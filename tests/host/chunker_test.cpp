// The host's chunker: chunks start at a header and hold at least three whole frames, the
// stream's last frames join the last chunk, and each chunk carries its first frame's time.
#include <gtest/gtest.h>

#include "addon_test_host.h"
#include "host_error.h"

using namespace mpa_host;

namespace {

// Feeds synthetic Layer II streams through a byte source, a FrameScanner and a Chunker, and checks
// the bytes and start time of the chunks that come out. Frames are silent and of known length, so
// the expected chunks can be built directly and compared whole. Further tests cover padding of
// short streams and a source that fails.
const HeaderBytes STEREO_44100 = {0xFF, 0xFD, 0xA0, 0x04};  // Layer II, 626 bytes, 1152 samples
// Only the sampling-rate bits in the third byte differ; at 192 kbit/s a frame is 144 * 192000 /
// 48000 = 576 bytes.
const HeaderBytes STEREO_48000 = {0xFF, 0xFD, 0xA4, 0x04};  // Layer II, 576 bytes, 1152 samples

// Copies each chunk's bytes, so the result outlives the source, scanner and chunker, which end
// with this call.
std::vector<std::pair<Bytes, bigtime_t>> chunks_of(const Bytes& stream)
{
    MemorySource source(stream);
    FrameScanner frames(source);
    Chunker chunker(frames);
    std::vector<std::pair<Bytes, bigtime_t>> chunks;
    while (const auto chunk = chunker.next())
        chunks.emplace_back(Bytes(chunk->bytes.begin(), chunk->bytes.end()), chunk->start_time);
    return chunks;
}

struct PartitionCase {
    int frames;
    // Frames expected in each chunk, adding up to frames. With 8, a chunk of 3 leaves 5, too few
    // for two more chunks, hence {3, 5}.
    std::vector<int> chunk_frames;
};

void PrintTo(const PartitionCase& c, std::ostream* out)
{
    *out << c.frames << " frames";
}

class Partition : public testing::TestWithParam<PartitionCase> {};

TEST_P(Partition, ChunksHoldThreeFramesAndTheLastTakesTheRest)
{
    const PartitionCase& c = GetParam();
    const auto chunks = chunks_of(silent_frames(STEREO_44100, 626, c.frames));
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(chunks.size(), c.chunk_frames.size());
    int frames_before = 0;
    for (std::size_t i = 0; i < chunks.size(); i++) {
        EXPECT_EQ(chunks[i].first, silent_frames(STEREO_44100, 626, c.chunk_frames[i]));
        // Microseconds, rounded down. The product needs 64 bits: 3 frames already give 3456000000,
        // beyond a 32-bit int.
        EXPECT_EQ(chunks[i].second, int64_t{frames_before} * 1152 * 1000000 / 44100);
        frames_before += c.chunk_frames[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, Partition,
                         testing::Values(PartitionCase{1, {1}}, PartitionCase{2, {2}},
                                         PartitionCase{3, {3}}, PartitionCase{5, {5}},
                                         PartitionCase{6, {3, 3}}, PartitionCase{8, {3, 5}},
                                         PartitionCase{9, {3, 3, 3}}));

TEST(Chunker, SkipsTagAndJunkAndDropsAFrameCutByTheEnd)
{
    // An ID3v2 tag with a footer (10 + 20 + 10 bytes), then junk holding a header whose
    // successor would not line up, then four frames and the first 300 bytes of a fifth.
    Bytes tag = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 20};
    tag.resize(40, 0);
    Bytes junk(100, 0);
    // This header lies at byte 90 of the stream and points to byte 716, inside the first real
    // frame (140 to 765), where no header stands.
    std::copy(STEREO_44100.begin(), STEREO_44100.end(), junk.begin() + 50);
    Bytes cut = silent_frame(STEREO_44100, 626);
    cut.resize(300);
    const Bytes frames = silent_frames(STEREO_44100, 626, 4);

    const auto chunks = chunks_of(concat({tag, junk, frames, cut}));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].first, frames);
    // Skipped bytes take no time, so the first real frame starts at 0.
    EXPECT_EQ(chunks[0].second, 0);
}

TEST(Chunker, StartTimesFollowAChangeOfSamplingRate)
{
    const auto chunks = chunks_of(
        concat({silent_frames(STEREO_44100, 626, 3), silent_frames(STEREO_48000, 576, 6)}));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[1].second, 78367);          // 3456 samples at 44100 Hz
    // Each frame counts at its own rate; all 6912 samples at 48000 Hz would wrongly give 144000.
    EXPECT_EQ(chunks[2].second, 78367 + 72000);  // and 3456 more at 48000 Hz
}

TEST(Chunker, MakesUpAShortStreamWithSilentFramesWhenAsked)
{
    Bytes frame = silent_frame(STEREO_44100, 626);
    // Marks the real frames, so that they can be told from the silent ones added after them.
    frame[100] = 0x5A;
    for (int frames = 1; frames <= 2; frames++) {
        Bytes stream;
        for (int i = 0; i < frames; i++)
            stream.insert(stream.end(), frame.begin(), frame.end());
        MemorySource source(stream);
        FrameScanner scanner(source);
        Chunker chunker(scanner, ShortStream::padded);
        const auto chunk = chunker.next();
        ASSERT_TRUE(chunk.has_value());
        EXPECT_TRUE(Bytes(chunk->bytes.begin(), chunk->bytes.end()) ==
                    concat({stream, silent_frames(STEREO_44100, 626, 3 - frames)}))
            << frames << " frames";
        EXPECT_FALSE(chunker.next().has_value());
    }
}

// Hands out its bytes, then fails as a read error does.
class FailingAfterSource final : public ByteSource {
public:
    explicit FailingAfterSource(const Bytes& bytes) : bytes(bytes) {}
    std::size_t read(std::span<std::uint8_t> into) override
    {
        if (handed_out)
            throw HostError("the read failed");
        handed_out = true;
        // Everything goes out in one read, so into must have room for all of bytes.
        std::copy(bytes.begin(), bytes.end(), into.begin());
        return bytes.size();
    }

private:
    // Held by reference: the caller's buffer must outlive the source.
    const Bytes& bytes;
    bool handed_out = false;
};

TEST(Chunker, TheScannersErrorComesAfterTheChunksOfTheFramesBeforeIt)
{
    const Bytes frames = silent_frames(STEREO_44100, 626, 4);
    FailingAfterSource source(frames);
    FrameScanner scanner(source);
    Chunker chunker(scanner);
    const auto chunk = chunker.next();
    ASSERT_TRUE(chunk.has_value());
    // Four frames cannot make two chunks, so all come in this one; the error waits for the next
    // call.
    EXPECT_TRUE(Bytes(chunk->bytes.begin(), chunk->bytes.end()) == frames);
    EXPECT_THROW(chunker.next(), HostError);
}

}  // namespace
