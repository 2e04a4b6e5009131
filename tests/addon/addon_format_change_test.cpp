// A stream that turns from mono to stereo and back, fed to the image as chunks of whole
// frames: every buffer holds whole sample frames of one channel count and says which, and
// the buffers are those of each part decoded alone.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "addon_test_host.h"
#include "frame_header.h"

using namespace mpa_host;

namespace {

constexpr std::size_t SAMPLE_RATE = 44100;
constexpr std::size_t SAMPLES_PER_FRAME = 1152;

// The first frames of a 44.1 kHz Layer III stream, whose first frame takes no main data
// from before it, then a frame of its first header over an all-zero body. That silence
// empties the overlap and the synthesis history, so the next part decodes as on a fresh
// decoder.
struct Part {
    std::vector<Bytes> frames;
    int channels = 0;
};

Part part_of(const std::string& stream, int frame_count)
{
    const Bytes file = read_file(vector_path(stream));
    Part part;
    std::size_t offset = 0;
    for (int i = 0; i < frame_count; i++) {
        const auto header =
            offset + FRAME_HEADER_SIZE <= file.size()
                ? parse_frame_header(std::span<const std::uint8_t, FRAME_HEADER_SIZE>(
                      file.data() + offset, FRAME_HEADER_SIZE))
                : std::nullopt;
        if (!header || offset + static_cast<std::size_t>(header->frame_length) > file.size()) {
            ADD_FAILURE() << stream << " has no frame " << i;
            return part;
        }
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(offset);
        part.frames.emplace_back(begin, begin + header->frame_length);
        part.channels = header->channels;
        offset += static_cast<std::size_t>(header->frame_length);
    }
    const Bytes& first = part.frames.front();
    part.frames.push_back(
        silent_frame({first[0], first[1], first[2], first[3]}, static_cast<int>(first.size())));
    return part;
}

const std::vector<Part>& mono_stereo_mono()
{
    static const std::vector<Part> parts = {part_of("generated/shine-44100-mono.mp3", 7),
                                            part_of("conformance/l3-hecommon.bit", 7),
                                            part_of("conformance/l3-si.bit", 7)};
    return parts;
}

constexpr std::size_t FRAMES_PER_CHUNK = 3;

// Three frames a chunk, the last chunk takes the rest; each is stamped with the time of its
// first sample, counted from the first frame of all.
std::vector<TestChunk> chunks_of(const std::vector<Bytes>& frames, std::size_t first_frame)
{
    std::vector<TestChunk> chunks;
    std::size_t begin = 0;
    while (begin < frames.size()) {
        const std::size_t end =
            frames.size() - begin < 2 * FRAMES_PER_CHUNK ? frames.size() : begin + FRAMES_PER_CHUNK;
        TestChunk chunk;
        for (std::size_t f = begin; f < end; f++)
            chunk.bytes.insert(chunk.bytes.end(), frames[f].begin(), frames[f].end());
        const std::size_t first_sample = (first_frame + begin) * SAMPLES_PER_FRAME;
        chunk.start_time = static_cast<bigtime_t>(first_sample * 1000000 / SAMPLE_RATE);
        chunks.push_back(std::move(chunk));
        begin = end;
    }
    return chunks;
}

// Each part cut on its own, its chunks stamped as in the whole.
std::vector<std::vector<TestChunk>> chunks_of_parts(const std::vector<Part>& parts)
{
    std::vector<std::vector<TestChunk>> chunks;
    std::size_t first_frame = 0;
    for (const Part& part : parts) {
        chunks.push_back(chunks_of(part.frames, first_frame));
        first_frame += part.frames.size();
    }
    return chunks;
}

struct Buffer {
    Bytes pcm;
    int64 frames;
    uint32 channels;
    float frame_rate;
    bigtime_t start_time;
};

// Negotiates buffer_size and sample_format, then decodes to the end; every buffer that
// Decode delivers.
std::vector<Buffer> decode_buffers(std::vector<TestChunk> chunks, uint32 buffer_size,
                                   uint32 sample_format, uint32* negotiated = nullptr)
{
    TestHost host(std::move(chunks));
    EXPECT_EQ(host.set_input_format(), B_OK);
    const media_format format = host.set_output_format(buffer_size, 0, sample_format);
    if (negotiated != nullptr)
        *negotiated = format.u.raw_audio.buffer_size;
    std::vector<Buffer> buffers;
    for (;;) {
        DecodeResult result = host.decode();
        if (result.status != B_OK) {
            EXPECT_EQ(result.status, END_OF_CHUNKS);
            return buffers;
        }
        buffers.push_back({std::move(result.pcm), result.frames,
                           result.header.u.raw_audio.channel_count,
                           result.header.u.raw_audio.frame_rate, result.header.start_time});
    }
}

Bytes pcm_of(const std::vector<Buffer>& buffers)
{
    Bytes pcm;
    for (const Buffer& buffer : buffers)
        pcm.insert(pcm.end(), buffer.pcm.begin(), buffer.pcm.end());
    return pcm;
}

enum class Cut { at_the_changes, across_the_changes };

struct ChangeCase {
    const char* name;
    uint32 preset_buffer_size;
    Cut cut;
    uint32 sample_format = 0;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChannelCountChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChannelCountChange, EachBufferHoldsWholeSampleFramesOfOnePartAsDecodedAlone)
{
    const std::vector<Part>& parts = mono_stereo_mono();
    const std::vector<std::vector<TestChunk>> part_chunks = chunks_of_parts(parts);
    std::vector<TestChunk> chunks;
    if (GetParam().cut == Cut::at_the_changes) {
        for (const auto& some : part_chunks)
            chunks.insert(chunks.end(), some.begin(), some.end());
    } else {
        std::vector<Bytes> all_frames;
        for (const Part& part : parts)
            all_frames.insert(all_frames.end(), part.frames.begin(), part.frames.end());
        chunks = chunks_of(all_frames, 0);
    }

    const uint32 sample_format = GetParam().sample_format;
    const std::size_t sample_bytes = sample_format == B_AUDIO_FLOAT ? 4 : 2;
    uint32 buffer_size = 0;
    const std::vector<Buffer> spliced =
        decode_buffers(chunks, GetParam().preset_buffer_size, sample_format, &buffer_size);

    // Each part alone, given the buffer size in force, and the buffers of every part in turn.
    std::size_t next = 0;
    for (std::size_t p = 0; p < parts.size(); p++) {
        SCOPED_TRACE("part " + std::to_string(p + 1));
        const std::vector<Buffer> alone =
            decode_buffers(part_chunks[p], buffer_size, sample_format);
        ASSERT_FALSE(alone.empty());
        const Bytes alone_pcm = pcm_of(alone);
        const std::size_t first = next;
        Bytes spliced_pcm;
        // A buffer that reached into the next part would take more than this part's bytes.
        while (next < spliced.size() && spliced_pcm.size() < alone_pcm.size()) {
            const Buffer& buffer = spliced[next++];
            SCOPED_TRACE("buffer " + std::to_string(next));
            spliced_pcm.insert(spliced_pcm.end(), buffer.pcm.begin(), buffer.pcm.end());
            EXPECT_EQ(buffer.channels, static_cast<uint32>(parts[p].channels));
            EXPECT_EQ(buffer.frame_rate, static_cast<float>(SAMPLE_RATE));
            EXPECT_EQ(buffer.pcm.size(),
                      static_cast<std::size_t>(buffer.frames) * sample_bytes * buffer.channels);
        }
        ASSERT_TRUE(spliced_pcm == alone_pcm)
            << spliced_pcm.size() << " bytes in the spliced stream's buffers against "
            << alone_pcm.size() << " alone";

        if (GetParam().cut != Cut::at_the_changes)
            continue;
        // Cut where the part begins, the part's buffers are exactly those it has alone.
        ASSERT_EQ(next - first, alone.size());
        for (std::size_t i = 0; i < alone.size(); i++) {
            SCOPED_TRACE("buffer " + std::to_string(i + 1) + " of the part");
            EXPECT_EQ(spliced[first + i].frames, alone[i].frames);
            EXPECT_EQ(spliced[first + i].start_time, alone[i].start_time);
        }
    }
    EXPECT_EQ(next, spliced.size());
}

INSTANTIATE_TEST_SUITE_P(
    BufferSizes, ChannelCountChange,
    testing::Values(
        // 4410 bytes: 2205 mono sample frames, 1102 stereo ones and 2 bytes over.
        ChangeCase{"DefaultCutAtTheChanges", 0, Cut::at_the_changes},
        ChangeCase{"DefaultCutAcross", 0, Cut::across_the_changes},
        // One stereo frame and 2 bytes; three mono frames.
        ChangeCase{"SixBytesCutAtTheChanges", 6, Cut::at_the_changes},
        ChangeCase{"SixBytesCutAcross", 6, Cut::across_the_changes},
        ChangeCase{"OddSizeCutAtTheChanges", 4099, Cut::at_the_changes},
        ChangeCase{"OddSizeCutAcross", 4099, Cut::across_the_changes},
        // Two whole frames of stereo PCM and 2 bytes.
        ChangeCase{"TwoStereoFramesCutAtTheChanges", 9218, Cut::at_the_changes},
        ChangeCase{"TwoStereoFramesCutAcross", 9218, Cut::across_the_changes},
        // In floats: 8820 bytes hold 2205 mono sample frames, 1102 stereo ones and 4 bytes
        // over; 12 bytes one stereo sample frame and 4 bytes, three mono ones.
        ChangeCase{"FloatDefaultCutAtTheChanges", 0, Cut::at_the_changes, B_AUDIO_FLOAT},
        ChangeCase{"FloatDefaultCutAcross", 0, Cut::across_the_changes, B_AUDIO_FLOAT},
        ChangeCase{"FloatTwelveBytesCutAtTheChanges", 12, Cut::at_the_changes, B_AUDIO_FLOAT},
        ChangeCase{"FloatTwelveBytesCutAcross", 12, Cut::across_the_changes, B_AUDIO_FLOAT}),
    [](const testing::TestParamInfo<ChangeCase>& test) { return test.param.name; });

// Agreed for mono, a buffer of 2 bytes holds no stereo sample frame: where the stereo PCM
// begins Decode says so, losing nothing, and once the host has asked again it follows.
TEST(ChannelCountChangeInASmallBuffer, IsRefusedUntilTheHostAsksForALargerOne)
{
    const std::vector<std::vector<TestChunk>> part_chunks = chunks_of_parts(mono_stereo_mono());
    const Bytes mono = pcm_of(decode_buffers(part_chunks[0], 2, 0));
    const Bytes stereo = pcm_of(decode_buffers(part_chunks[1], 0, 0));
    std::vector<TestChunk> chunks = part_chunks[0];
    chunks.insert(chunks.end(), part_chunks[1].begin(), part_chunks[1].end());

    TestHost host(chunks);
    ASSERT_EQ(host.set_input_format(), B_OK);
    host.set_output_format(2);
    Bytes pcm;
    DecodeResult result = host.decode();
    for (; result.status == B_OK; result = host.decode())
        pcm.insert(pcm.end(), result.pcm.begin(), result.pcm.end());
    EXPECT_EQ(result.status, B_BAD_VALUE);
    EXPECT_TRUE(pcm == mono);
    EXPECT_EQ(host.decode().status, B_BAD_VALUE);

    const media_format format = host.set_output_format();
    EXPECT_EQ(format.u.raw_audio.channel_count, 2u);
    EXPECT_EQ(format.u.raw_audio.buffer_size, 8820u);
    EXPECT_TRUE(host.decode_to_end() == stereo);
}

}  // namespace
