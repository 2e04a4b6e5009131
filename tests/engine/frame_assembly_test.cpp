#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common.h"

namespace {

using Bytes = std::vector<unsigned char>;

// MPEG-1 Layer I, 128 kbit/s, 48 kHz, stereo: 128 bytes. With every allocation 0 the
// body carries no samples and the frame decodes to 384 silent stereo samples.
constexpr int SILENT_FRAME_SIZE = 128;
// In bytes: 384 samples for each of 2 channels at 2 bytes a sample, 1536 in all. Float output
// takes twice that.
constexpr int SILENT_FRAME_PCM = 384 * 2 * 2;

Bytes silent_frame()
{
    Bytes frame(SILENT_FRAME_SIZE, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFF;
    frame[2] = 0x44;
    return frame;
}

Bytes repeat(const Bytes& piece, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

// Half-open: the byte at to is left out, so slices that share a bound join up without overlap.
// Both bounds must lie within bytes.
Bytes slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives each test a freshly initialised state, while the tables from InitTelvar are built once for
// the whole suite. The decode helpers keep the latest call's output in out and done, so a test
// must check them before it decodes again.
class Engine : public testing::Test {
protected:
    static void SetUpTestSuite() { InitTelvar(); }

    void SetUp() override { InitMP3(*state); }
    void TearDown() override { ExitMP3(*state); }

    // Feeds bytes (none: a null input) and decodes at most one frame.
    int32_t decode(const Bytes* in, int32_t out_size = MAX_FRAME_PCM_BYTES)
    {
        // A value no decode reports, so a test can tell that a call left done unwritten.
        done = -1;
        // The non-zero fill means that zeros found afterwards were written by the decoder, and
        // that bytes it left alone still read 0xAA.
        out.assign(static_cast<size_t>(out_size), 0xAA);
        return decodeMP3(*state, in ? in->data() : nullptr,
                         in ? static_cast<int32_t>(in->size()) : 0, out.data(), out_size, &done);
    }
    int32_t decode(const Bytes& in) { return decode(&in); }
    int32_t decode_buffered() { return decode(nullptr); }

    bool decoded_silent_frame() const
    {
        return done == SILENT_FRAME_PCM && std::all_of(out.begin(), out.begin() + SILENT_FRAME_PCM,
                                                       [](unsigned char b) { return b == 0; });
    }

    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
    Bytes out;
    int32_t done = -1;
};

// The pieces are 2, 68 and 58 bytes long, so one cut falls inside the header and one inside the
// body. Once the frame is decoded both ends of the buffer chain must be null, not just the byte
// count zero.
TEST_F(Engine, FrameSplitAcrossThreeChunksDecodesWithTheLastPieceAndReleasesTheChain)
{
    const Bytes frame = silent_frame();
    EXPECT_EQ(decode(slice(frame, 0, 2)), MP3_NEED_DATA);  // not even a header yet
    EXPECT_EQ(decode(slice(frame, 2, 70)), MP3_NEED_DATA);
    EXPECT_EQ(done, -1);
    EXPECT_EQ(decode(slice(frame, 70, SILENT_FRAME_SIZE)), MP3_OK);
    EXPECT_TRUE(decoded_silent_frame());
    EXPECT_EQ(state->buffered_bytes, 0);
    EXPECT_EQ(state->oldest_buffer, nullptr);
    EXPECT_EQ(state->newest_buffer, nullptr);
    // Frame sizes in the state leave out the four header bytes, so a 128-byte frame counts as 124.
    EXPECT_EQ(state->prev_frame_size, SILENT_FRAME_SIZE - 4);
}

TEST_F(Engine, ChunkOfSeveralFramesDecodesOneFramePerCall)
{
    EXPECT_EQ(decode(repeat(silent_frame(), 3)), MP3_OK);
    // Of the 384 bytes fed, one frame of 128 is used up and 256 wait for the calls without input.
    EXPECT_EQ(state->buffered_bytes, 2 * SILENT_FRAME_SIZE);
    EXPECT_EQ(decode_buffered(), MP3_OK);
    EXPECT_TRUE(decoded_silent_frame());
    EXPECT_EQ(decode_buffered(), MP3_OK);
    EXPECT_TRUE(decoded_silent_frame());
    EXPECT_EQ(decode_buffered(), MP3_NEED_DATA);
    EXPECT_EQ(done, -1);
}

TEST_F(Engine, FewerThanFourBytesWaitAndChangeNothing)
{
    EXPECT_EQ(decode(slice(silent_frame(), 0, 3)), MP3_NEED_DATA);
    EXPECT_EQ(decode_buffered(), MP3_NEED_DATA);
    EXPECT_EQ(state->buffered_bytes, 3);
    // A frame_size of 0 means that no header has been accepted yet. The three bytes stay buffered
    // until a fourth completes the header.
    EXPECT_EQ(state->frame_size, 0);
}

// The body after a pending header begins with zero bytes, which would be refused as a
// header if it were parsed again.
TEST_F(Engine, PendingHeaderIsNotParsedAgain)
{
    const Bytes frame = silent_frame();
    EXPECT_EQ(decode(slice(frame, 0, 40)), MP3_NEED_DATA);
    // The header is parsed as soon as it is there, and the non-zero frame_size records that its
    // body is still awaited.
    EXPECT_EQ(state->frame_size, SILENT_FRAME_SIZE - 4);
    EXPECT_EQ(decode_buffered(), MP3_NEED_DATA);
    EXPECT_EQ(decode(slice(frame, 40, SILENT_FRAME_SIZE)), MP3_OK);
    EXPECT_TRUE(decoded_silent_frame());
}

TEST_F(Engine, OutputRoomMustHoldTheLargestFrame)
{
    // The first call leaves one frame buffered, so the refused call below has something to
    // preserve. Room is demanded for the largest possible frame, even though the waiting one needs
    // only 1536 bytes.
    const Bytes two_frames = repeat(silent_frame(), 2);
    EXPECT_EQ(decode(two_frames), MP3_OK);

    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(&two_frames, MAX_FRAME_PCM_BYTES - 1), MP3_ERR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "To less out space\n");
    EXPECT_EQ(done, -1);
    EXPECT_EQ(state->buffered_bytes, SILENT_FRAME_SIZE);  // the input was not appended

    // The refusal cost nothing: the frame that was already held still decodes once there is room.
    EXPECT_EQ(decode(nullptr, MAX_FRAME_PCM_BYTES), MP3_OK);
    EXPECT_TRUE(decoded_silent_frame());
}

// In floats the largest frame takes twice the room, and the frame twice the bytes.
TEST_F(Engine, OutputRoomMustHoldTheLargestFrameOfFloats)
{
    state->sample_format = SAMPLES_FLOAT32;
    const Bytes two_frames = repeat(silent_frame(), 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(&two_frames, MAX_FLOAT_FRAME_PCM_BYTES - 1), MP3_ERR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "To less out space\n");
    EXPECT_EQ(decode(&two_frames, MAX_FLOAT_FRAME_PCM_BYTES), MP3_OK);
    EXPECT_EQ(done, 2 * SILENT_FRAME_PCM);
    EXPECT_TRUE(
        std::all_of(out.begin(), out.begin() + done, [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(out.begin() + done, out.end(), [](unsigned char b) { return b == 0xAA; }));
}

// One refused header, with the exact text the engine must print to stderr for it.
struct BadHeader {
    const char* why;
    Bytes header;
    const char* message;
};

// A refused header costs exactly its four bytes: the frame behind it decodes next.
TEST_F(Engine, RefusedHeaderConsumesExactlyFourBytes)
{
    // Each case spoils one field of the silent frame's header: 0x4C sets both sampling rate bits,
    // 0x04 and 0xF4 set the bitrate index to 0 and 15, and 0xF9 clears the layer bits. The cases
    // share one state, which works because each ends by decoding its silent frame and so leaves
    // nothing buffered.
    const std::vector<BadHeader> cases = {
        {"reserved sampling rate",
         {0xFF, 0xFF, 0x4C, 0x00},
         "Stream error, reserved sampling rate\n"},
        {"free format",
         {0xFF, 0xFF, 0x04, 0x00},
         "Stream error, free format bitrate index not supported\n"},
        {"bitrate index 15",
         {0xFF, 0xFF, 0xF4, 0x00},
         "Stream error, forbidden bitrate index 15\n"},
        {"reserved layer", {0xFF, 0xF9, 0x44, 0x00}, "Stream error, unknown layer type.\n"},
    };
    for (const BadHeader& c : cases) {
        SCOPED_TRACE(c.why);
        testing::internal::CaptureStderr();
        EXPECT_EQ(decode(concat(c.header, silent_frame())), MP3_ERR);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(done, -1);
        EXPECT_EQ(state->frame_size, 0);
        EXPECT_EQ(state->buffered_bytes, SILENT_FRAME_SIZE);
        EXPECT_EQ(decode_buffered(), MP3_OK);
        EXPECT_TRUE(decoded_silent_frame());
    }
}

// A CRC word of all ones that is not the frame's CRC: read as allocations it would
// give sound, skipped it leaves silence.
TEST_F(Engine, CrcWordIsSkippedUnchecked)
{
    Bytes frame = silent_frame();
    // Clearing the lowest bit announces a CRC, which takes the two bytes right after the header,
    // at indexes 4 and 5.
    frame[1] = 0xFE;
    frame[4] = 0xFF;
    frame[5] = 0xFF;
    EXPECT_EQ(decode(frame), MP3_OK);
    EXPECT_TRUE(decoded_silent_frame());
}

TEST_F(Engine, NegativeInputSizeIsRefusedAndEmptyInputAddsNothing)
{
    // The pointer is valid in both calls, so only the size can decide the result. written must
    // keep its -1 through both.
    const unsigned char byte = 0xFF;
    int32_t written = -1;
    out.assign(MAX_FRAME_PCM_BYTES, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(decodeMP3(*state, &byte, -1, out.data(), MAX_FRAME_PCM_BYTES, &written), MP3_ERR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad input size -1!\n");
    EXPECT_EQ(decodeMP3(*state, &byte, 0, out.data(), MAX_FRAME_PCM_BYTES, &written),
              MP3_NEED_DATA);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(state->oldest_buffer, nullptr);
    EXPECT_EQ(state->buffered_bytes, 0);
}

TEST_F(Engine, ChunkThatWouldOverflowTheBufferedCountIsRefused)
{
    EXPECT_EQ(decode(slice(silent_frame(), 0, 2)), MP3_NEED_DATA);
    // The next chunk has 3 bytes, and INT32_MAX - 2 + 3 is one more than an int32_t can hold.
    state->buffered_bytes = INT32_MAX - 2;  // as if that much were held
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode(slice(silent_frame(), 2, 5)), MP3_ERR);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Out of memory!\n");
    EXPECT_EQ(state->buffered_bytes, INT32_MAX - 2);
    // The chain still has the single buffer from the first call, so the refused chunk was not
    // linked in.
    EXPECT_EQ(state->newest_buffer, state->oldest_buffer);
}

TEST_F(Engine, LayerOneFrameLeavesNoMainDataToStepBackInto)
{
    state->main_data_available = 300;
    EXPECT_EQ(decode(silent_frame()), MP3_OK);
    EXPECT_EQ(state->main_data_available, 0);
}

// Whatever a body holds, no layer decoder moves the reader out of the half the body was
// copied to, so the bit reader never reads beyond that half and its two bytes of slack.
TEST_F(Engine, ArbitraryBodiesKeepTheReaderInsideTheirHalf)
{
    const std::vector<Bytes> headers = {
        {0xFF, 0xFF, 0xE8, 0x00},  // Layer I, 448 kbit/s, 32 kHz, stereo
        {0xFF, 0xFC, 0xE8, 0x00},  // Layer II, 384 kbit/s, 32 kHz, CRC
        {0xFF, 0xE5, 0xEA, 0x00},  // MPEG-2.5 Layer II, the largest body
        {0xFF, 0xFB, 0xE8, 0x00},  // Layer III, 320 kbit/s, 32 kHz, stereo
        {0xFF, 0xFB, 0xE8, 0x40},  // the same in joint stereo
        {0xFF, 0xF3, 0xE8, 0x40},  // MPEG-2 Layer III, joint stereo
    };
    // The fixed seed gives the same bodies on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (const Bytes& header : headers) {
        SCOPED_TRACE(testing::PrintToString(header));
        // Starts each header without reservoir or synthesis history from the one before. After the
        // last header TearDown calls ExitMP3 again, so ExitMP3 has to accept a state it has
        // already cleaned up.
        InitMP3(*state);
        for (int frame = 0; frame < 24; ++frame) {
            Bytes bytes = header;
            FrameInfo info{};
            // Called directly just to learn the body size, so that the bytes fed below make
            // exactly one frame.
            ASSERT_EQ(decode_header(*state, info,
                                    uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 |
                                        uint32_t{header[2]} << 8 | header[3]),
                      1);
            for (int32_t i = 0; i < info.frame_body_size; ++i) {
                // Every fourth body is all ones, which drives each field read from it to its
                // largest value. The others are random.
                bytes.push_back(frame % 4 == 3 ? 0xFF : static_cast<unsigned char>(random()));
            }
            // Broken bodies may draw messages. They are captured to keep the test log quiet and
            // are not checked, since the frame must come out as MP3_OK either way.
            testing::internal::CaptureStderr();
            const int32_t result = decode(bytes);
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(result, MP3_OK);
            // After a decode reservoir_half designates the half for the other frame, so the body
            // just read lies in the opposite one. The reader may stop exactly at the end of that
            // half but not past it.
            const unsigned char* half = state->reservoir[state->reservoir_half ^ 1];
            EXPECT_GE(state->read_pointer, half);
            EXPECT_LE(state->read_pointer, half + RESERVOIR_HALF_SIZE);
        }
        ExitMP3(*state);
    }
}

// ---- The Layer III back-step, on a state prepared as decodeMP3 leaves it for a frame
// whose body went to half 1 and whose 17 bytes of side information have been read. ----

constexpr int32_t PREVIOUS_BODY = 200;
constexpr int SIDE_INFO = 17;

// The records are large; tests keep them on the heap.
struct PreparedFrame {
    // The halves get different patterns, so bytes copied over from the previous frame can be told
    // from those already in place. bit_index starts at 3 to make its reset to 0 visible.
    explicit PreparedFrame(int32_t main_data_available)
    {
        InitMP3(*state);
        for (int i = 0; i < RESERVOIR_HALF_SIZE; ++i) {
            state->reservoir[0][i] = static_cast<unsigned char>(i * 7 + 1);
            state->reservoir[1][i] = static_cast<unsigned char>(i * 5 + 3);
        }
        state->prev_frame_size = PREVIOUS_BODY;
        state->reservoir_half = 0;  // designates the previous frame's half
        state->read_pointer = body() + SIDE_INFO;
        state->bit_index = 3;
        state->main_data_available = main_data_available;
    }

    // The body starts RESERVOIR_BACKSTEP_ROOM bytes into its half. The room before it is where
    // set_pointer can place the end of the previous frame's data.
    unsigned char* body() { return &state->reservoir[1][RESERVOIR_BACKSTEP_ROOM]; }
    unsigned char* previous_body() { return &state->reservoir[0][RESERVOIR_BACKSTEP_ROOM]; }

    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
};

TEST(BackStep, WithinTheAvailableMainDataJoinsItToTheCurrentFrame)
{
    // The steps cover both ends of the permitted range. For 120, bytes 80 to 199 of the previous
    // body are copied to end at offset 17 of the current one, so they start 103 bytes before the
    // body and overwrite the side information, which has already been read.
    for (int32_t step : {0, 1, 119, 120}) {
        SCOPED_TRACE(step);
        PreparedFrame frame(120);
        EngineState& state = *frame.state;
        const unsigned char own_first_byte = frame.body()[SIDE_INFO];
        ASSERT_EQ(set_pointer(state, step), 0);
        EXPECT_EQ(state.read_pointer, frame.body() + SIDE_INFO - step);
        EXPECT_EQ(state.bit_index, 0);
        EXPECT_TRUE(std::equal(state.read_pointer, state.read_pointer + step,
                               frame.previous_body() + PREVIOUS_BODY - step));
        EXPECT_EQ(state.read_pointer[step], own_first_byte);  // the frame's own data follows
    }
}

struct RefusedStep {
    const char* why;
    int32_t available;
    int32_t step;
};

TEST(BackStep, BeyondTheAvailableMainDataIsRefusedAndChangesNothing)
{
    // Each case breaks one limit. In the third, 700 bytes are available, so only the room before
    // the body can refuse the step; 512 is one more than Layer III's nine-bit main_data_begin can
    // express.
    const std::vector<RefusedStep> cases = {
        {"first frame after InitMP3", 0, 1},
        {"more than the previous frame provides", 120, 121},
        {"more than the room before the body", 700, 512},
        {"a negative step", 120, -1},
    };
    for (const RefusedStep& c : cases) {
        SCOPED_TRACE(c.why);
        PreparedFrame frame(c.available);
        const std::unique_ptr<EngineState>& state = frame.state;
        // The snapshot's read_pointer still points into the original state's reservoir, so the two
        // pointers can be compared directly.
        const auto before = std::make_unique<EngineState>(*state);
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_pointer(*state, c.step), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Can't step back " + std::to_string(c.step) + "!\n");
        EXPECT_EQ(state->read_pointer, before->read_pointer);
        EXPECT_EQ(state->bit_index, before->bit_index);
        EXPECT_TRUE(std::equal(std::begin(state->reservoir[1]), std::end(state->reservoir[1]),
                               std::begin(before->reservoir[1])));
    }
}

// A first Layer III frame that needs no earlier data must decode although no main data is
// available, whereas a step of 1 is refused in that situation.
TEST(BackStepAfterInit, ZeroStepSucceedsBeforeAnyFrame)
{
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    state->read_pointer = &state->reservoir[0][RESERVOIR_BACKSTEP_ROOM + SIDE_INFO];
    state->bit_index = 4;
    EXPECT_EQ(set_pointer(*state, 0), 0);
    EXPECT_EQ(state->bit_index, 0);
}

// ---- Chunk boundaries do not change a single output byte ----

Bytes read_file(const std::filesystem::path& path)
{
    // A file that can't be opened gives an empty vector, which the caller has to check for.
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Feeds one chunk, then calls without input until the engine asks for more, so the frames a chunk
// completes are collected before the next one is added. An MP3_ERR adds no output and does not end
// the loop, which relies on a refused header using up its four bytes.
Bytes decode_in_chunks(const Bytes& stream, size_t chunk_size)
{
    auto state = std::make_unique<EngineState>();
    InitMP3(*state);
    Bytes pcm;
    Bytes out(MAX_FRAME_PCM_BYTES);
    for (size_t at = 0; at < stream.size(); at += chunk_size) {
        // The last chunk is cut to what remains of the stream.
        const auto size = static_cast<int32_t>(std::min(chunk_size, stream.size() - at));
        int32_t done = 0;
        int32_t result =
            decodeMP3(*state, stream.data() + at, size, out.data(), MAX_FRAME_PCM_BYTES, &done);
        while (result != MP3_NEED_DATA) {
            if (result == MP3_OK) {
                pcm.insert(pcm.end(), out.begin(), out.begin() + done);
            }
            result = decodeMP3(*state, nullptr, 0, out.data(), MAX_FRAME_PCM_BYTES, &done);
        }
    }
    ExitMP3(*state);
    return pcm;
}

class ChunkBoundaries : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { InitTelvar(); }
};

TEST_P(ChunkBoundaries, DoNotChangeTheOutput)
{
    const Bytes stream =
        read_file(std::filesystem::path(MPA_TEST_VECTORS) / "conformance" / GetParam());
    ASSERT_FALSE(stream.empty());
    const Bytes whole = decode_in_chunks(stream, stream.size());
    ASSERT_FALSE(whole.empty());
    // Chunks of 1 and 3 bytes are shorter than a header, so every header arrives in pieces. The
    // decode of the whole stream in one chunk serves as the reference.
    for (size_t chunk_size : {1, 3, 418, 4096}) {
        SCOPED_TRACE(chunk_size);
        EXPECT_TRUE(decode_in_chunks(stream, chunk_size) == whole);
    }
}

// CRC-protected Layer I and II, and Layer III whose main data crosses frame bodies.
INSTANTIATE_TEST_SUITE_P(Streams, ChunkBoundaries,
                         testing::Values("l1-fl1.bit", "l2-fl10.bit", "l3-compl.bit"));

}  // namespace
