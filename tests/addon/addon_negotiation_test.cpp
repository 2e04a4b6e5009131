// Format negotiation, the Decode loop with its time stamps, and recovery from engine errors,
// driven through the image with in-memory chunks of silent frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

const HeaderBytes STEREO_44100 = {0xFF, 0xFD, 0xA0, 0x04};  // Layer II, 192 kbit/s
// 144 * 192000 / 44100 is 626.9, cut to 626 because the header's padding bit is clear. A change of
// header needs a matching length, or the next frame would not begin where the decoder looks for
// it.
constexpr int STEREO_44100_LENGTH = 626;
constexpr int SAMPLES_PER_FRAME = 1152;

// Whole frames back to back, stamped with one start time in microseconds for the chunk's first
// sample.
TestChunk stereo_chunk(int frames, bigtime_t start_time = 0)
{
    return {silent_frames(STEREO_44100, STEREO_44100_LENGTH, frames), start_time};
}

// The stream's header and frame length come first, then what the host puts in the format before
// asking, then the answer expected. A preset of 0 leaves the choice to the decoder.
struct FormatCase {
    const char* name;
    HeaderBytes header;
    int length;
    uint32 preset_buffer_size;
    uint32 preset_channel_mask;
    uint32 preset_format;
    float frame_rate;
    uint32 channels;
    uint32 format;
    uint32 buffer_size;
    uint32 channel_mask;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class OutputFormat : public testing::TestWithParam<FormatCase> {};

// SetInputFormat has to succeed first, since the rate and channel count in the answer come from
// the stream and not from the host.
TEST_P(OutputFormat, IsFilledFromTheFirstFrameAndTheHostsPresets)
{
    const FormatCase& c = GetParam();
    TestHost host({{silent_frames(c.header, c.length, 3)}});
    ASSERT_EQ(host.set_input_format(), B_OK);
    const media_format format =
        host.set_output_format(c.preset_buffer_size, c.preset_channel_mask, c.preset_format);

    EXPECT_EQ(format.type, B_MEDIA_RAW_AUDIO);
    EXPECT_EQ(format.u.raw_audio.frame_rate, c.frame_rate);
    EXPECT_EQ(format.u.raw_audio.channel_count, c.channels);
    EXPECT_EQ(format.u.raw_audio.format, c.format);
    EXPECT_EQ(format.u.raw_audio.byte_order, B_MEDIA_LITTLE_ENDIAN);
    EXPECT_EQ(format.u.raw_audio.buffer_size, c.buffer_size);
    // With no preset the mask is 3 for stereo and 1 for mono; a mask the host has set comes back
    // as it was, even 2 for a mono stream.
    EXPECT_EQ(format.u.raw_audio.channel_mask, c.channel_mask);
}

// Sizes are whole sample frames times their bytes. A default is 50 ms: at 11025 Hz 551.25 frames
// truncate to 551, or 1102 bytes of 16-bit mono. A preset is only rounded down: 4100 bytes give
// 512 stereo float frames of 8 bytes, 4096 in all, but stay 4100 for 16-bit samples, being 1025
// frames of 4. That is how FloatWithOtherBitsGetsShort shows which frame size was used.
INSTANTIATE_TEST_SUITE_P(Streams, OutputFormat,
                         testing::Values(
                             // 50 ms: 2205 frames of 4 bytes.
                             FormatCase{"Stereo44100Default", STEREO_44100, 626, 0, 0, 0, 44100, 2,
                                        B_AUDIO_SHORT, 8820, 3},
                             FormatCase{"PresetRoundedDownToWholeFrames", STEREO_44100, 626, 4097,
                                        0, 0, 44100, 2, B_AUDIO_SHORT, 4096, 3},
                             // 1102.5 frames truncate to 1102.
                             FormatCase{"Mono22050Default",
                                        {0xFF, 0xF3, 0x80, 0xC0},
                                        208,
                                        0,
                                        0,
                                        0,
                                        22050,
                                        1,
                                        B_AUDIO_SHORT,
                                        2204,
                                        1},
                             FormatCase{"Mono11025Default",
                                        {0xFF, 0xE3, 0x10, 0xC4},
                                        52,
                                        0,
                                        0,
                                        0,
                                        11025,
                                        1,
                                        B_AUDIO_SHORT,
                                        1102,
                                        1},
                             FormatCase{"HostChannelMaskKept",
                                        {0xFF, 0xE3, 0x10, 0xC4},
                                        52,
                                        0,
                                        2,
                                        0,
                                        11025,
                                        1,
                                        B_AUDIO_SHORT,
                                        1102,
                                        2},
                             FormatCase{"ShortAsked", STEREO_44100, 626, 0, 0, B_AUDIO_SHORT, 44100,
                                        2, B_AUDIO_SHORT, 8820, 3},
                             // Floats: 2205 frames of 8 bytes; a preset rounded down to whole ones.
                             FormatCase{"FloatStereo44100Default", STEREO_44100, 626, 0, 0,
                                        B_AUDIO_FLOAT, 44100, 2, B_AUDIO_FLOAT, 17640, 3},
                             FormatCase{"FloatPresetRoundedDownToWholeFrames", STEREO_44100, 626,
                                        4100, 0, B_AUDIO_FLOAT, 44100, 2, B_AUDIO_FLOAT, 4096, 3},
                             FormatCase{"FloatMono22050Default",
                                        {0xFF, 0xF3, 0x80, 0xC0},
                                        208,
                                        0,
                                        0,
                                        B_AUDIO_FLOAT,
                                        22050,
                                        1,
                                        B_AUDIO_FLOAT,
                                        4408,
                                        1},
                             FormatCase{"FloatMonoPresetRoundedDown",
                                        {0xFF, 0xF3, 0x80, 0xC0},
                                        208,
                                        4099,
                                        0,
                                        B_AUDIO_FLOAT,
                                        22050,
                                        1,
                                        B_AUDIO_FLOAT,
                                        4096,
                                        1},
                             // Every other request gets 16-bit samples, and the record says so.
                             FormatCase{"IntAskedGetsShort", STEREO_44100, 626, 0, 0, B_AUDIO_INT,
                                        44100, 2, B_AUDIO_SHORT, 8820, 3},
                             FormatCase{"UnsignedCharAskedGetsShort", STEREO_44100, 626, 0, 0,
                                        B_AUDIO_UCHAR, 44100, 2, B_AUDIO_SHORT, 8820, 3},
                             FormatCase{"CharAskedGetsShort",
                                        {0xFF, 0xE3, 0x10, 0xC4},
                                        52,
                                        0,
                                        0,
                                        B_AUDIO_CHAR,
                                        11025,
                                        1,
                                        B_AUDIO_SHORT,
                                        1102,
                                        1},
                             FormatCase{"DoubleAskedGetsShort", STEREO_44100, 626, 0, 0, 0x28,
                                        44100, 2, B_AUDIO_SHORT, 8820, 3},
                             FormatCase{"FloatWithOtherBitsGetsShort", STEREO_44100, 626, 4100, 0,
                                        B_AUDIO_FLOAT | 0x100, 44100, 2, B_AUDIO_SHORT, 4100, 3},
                             FormatCase{"UnknownAskedGetsShort", STEREO_44100, 626, 0, 0,
                                        0xFFFFFFFF, 44100, 2, B_AUDIO_SHORT, 8820, 3}),
                         [](const testing::TestParamInfo<FormatCase>& test) {
                             // The name becomes part of the test's own name, so it has to be
                             // unique in the table and made of letters, digits and underscores.
                             return test.param.name;
                         });

TEST(SetInputFormat, ReportsTheFirstFramesFormat)
{
    TestHost host({stereo_chunk(3)});
    // The line is written during SetInputFormat itself, so the capture has to begin before the
    // call.
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.set_input_format(), B_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AudioDecoder::SetInputFormat: channels 2, bitrate 192000, framerate 44100\n");
}

// A null callback counts as a failed pull: the decoder reports the pull first, then that
// SetInputFormat had no frame to decode, and returns B_ERROR.
TEST(SetInputFormat, FailsWithoutACallback)
{
    const DecoderPtr decoder = instantiate_decoder(addon_image(), nullptr, nullptr);
    const media_format input{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(decoder->SetInputFormat(input), B_ERROR);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AudioDecoder: GetNextChunk failed\n"
              "AudioDecoder::SetInputFormat failed, can't decode first chunk\n");
}

// The input format is known here but SetOutputFormat has not been called, so there is no buffer
// size to fill to. The status differs from the B_ERROR that Decode gives before SetInputFormat.
TEST(Decode, WithoutANegotiatedBufferSizeGivesLastBufferErrorAndNoFrames)
{
    TestHost host({stereo_chunk(3)});
    ASSERT_EQ(host.set_input_format(), B_OK);
    const DecodeResult result = host.decode();
    EXPECT_EQ(result.status, B_LAST_BUFFER_ERROR);
    EXPECT_EQ(result.frames, 0);
}

TEST(Decode, CallsBeforeSetInputFormatAreRefused)
{
    // The host has a good chunk ready, so the refusals come from the order of calls and not from a
    // lack of data.
    TestHost host({stereo_chunk(3)});
    media_format format{};
    EXPECT_EQ(host.decoder().SetOutputFormat(&format), B_ERROR);
    Bytes buffer(8820);
    int64 frames = -1;
    media_header header{};
    media_decode_info info{};
    EXPECT_EQ(host.decoder().Decode(buffer.data(), &frames, &header, &info), B_ERROR);
}

// What one Decode call should give. The start time is compared only when the status is B_OK, so
// the 0 beside END_OF_CHUNKS is just a filler.
struct Expected {
    status_t status;
    int64 frames;
    bigtime_t start_time;
};

// Each call against what is expected of it, in sample frames of frame_bytes bytes.
void expect_decodes(TestHost& host, const std::vector<Expected>& calls, uint32 frame_bytes = 4)
{
    for (std::size_t i = 0; i < calls.size(); i++) {
        const DecodeResult result = host.decode();
        SCOPED_TRACE("Decode call " + std::to_string(i + 1));
        EXPECT_EQ(result.status, calls[i].status);
        EXPECT_EQ(result.frames, calls[i].frames);
        // A call that fails delivers no samples, so its header is not looked at.
        if (result.status != B_OK)
            continue;
        EXPECT_EQ(result.header.type, B_MEDIA_RAW_AUDIO);
        EXPECT_EQ(result.header.size_used, frame_bytes * calls[i].frames);
        EXPECT_EQ(result.header.start_time, calls[i].start_time);
        // Rate and channel count are fixed here, so this helper suits only chunks made from
        // STEREO_44100.
        EXPECT_EQ(result.header.u.raw_audio.frame_rate, 44100.0f);
        EXPECT_EQ(result.header.u.raw_audio.channel_count, 2u);
    }
}

// Eight frames of 1152 in 2205-frame buffers. Each copied piece adds its own truncated
// duration (a whole frame 26122 us, 1053 frames 23877, 99 frames 2244, ...), so a buffer
// adds 49999 or 49998 us, never 50000. Once the chunk is used up, GetNextChunk fails in the
// middle of a call: the short buffer comes first, the host's status next. Floats, in
// buffers twice the size, give the same frames at the same times.
TEST(Decode, TimeStampsAddTruncatedPieceDurationsAndTheEndComesAsAShortBuffer)
{
    // Format 0 leaves the decoder at 16-bit samples, 4 bytes for a stereo sample frame; floats
    // take 8. The expected frames and times are the same for both.
    for (const auto& [sample_format, frame_bytes] : {std::pair{0u, 4u}, {B_AUDIO_FLOAT, 8u}}) {
        SCOPED_TRACE(testing::Message() << "format " << sample_format);
        // Eight frames hold 9216 sample frames: four buffers of 2205 take 8820 and leave 396 for
        // the short one.
        TestHost host({stereo_chunk(8, 1000000)});
        ASSERT_EQ(host.set_input_format(), B_OK);
        EXPECT_EQ(host.set_output_format(0, 0, sample_format).u.raw_audio.buffer_size,
                  2205 * frame_bytes);
        // The first header stands 190000 us after the chunk's start time. The second buffer is
        // made of 99, 1152 and 954 sample frames, lasting 2244 + 26122 + 21632 = 49998 us, which
        // takes 1239999 to 1289997. The last line repeats the call after the end to show that the
        // status stays the same.
        expect_decodes(host,
                       {{B_OK, 2205, 1190000},
                        {B_OK, 2205, 1239999},
                        {B_OK, 2205, 1289997},
                        {B_OK, 2205, 1339995},
                        {B_OK, 8 * SAMPLES_PER_FRAME - 4 * 2205, 1389993},
                        {END_OF_CHUNKS, 0, 0},
                        {END_OF_CHUNKS, 0, 0}},
                       frame_bytes);
    }
}

// The first answer fixes the samples for the stream: a host that asks again, here for
// another buffer size, keeps them, and the record says so. A refused request fixes nothing:
// a 6-byte buffer holds a stereo sample frame of 16 bits but not one of floats.
TEST(SetOutputFormat, TheFirstAnswersSamplesHoldForTheStream)
{
    // One host's two requests; got is the sample format expected in both answers.
    struct Case {
        uint32 first;
        uint32 again;
        uint32 got;
        uint32 buffer_size;  // the second answer's, asked for 4100
    };
    // Asked for 4100 bytes, a stream held to floats gets 512 frames of 8 bytes, 4096; one held to
    // 16-bit samples keeps 4100, which is 1025 frames of 4. The size thus shows that the kept
    // format is used for the rounding too.
    for (const auto& [first, again, got, buffer_size] :
         {Case{B_AUDIO_FLOAT, B_AUDIO_SHORT, B_AUDIO_FLOAT, 4096},
          Case{0, B_AUDIO_FLOAT, B_AUDIO_SHORT, 4100}}) {
        SCOPED_TRACE(testing::Message() << "first " << first << ", again " << again);
        TestHost host({stereo_chunk(3)});
        ASSERT_EQ(host.set_input_format(), B_OK);
        EXPECT_EQ(host.set_output_format(0, 0, first).u.raw_audio.format, got);
        // No Decode call comes between the two requests, so it is the first answer that fixes the
        // samples, not the first decoded buffer.
        const media_format format = host.set_output_format(4100, 0, again);
        EXPECT_EQ(format.u.raw_audio.format, got);
        EXPECT_EQ(format.u.raw_audio.buffer_size, buffer_size);
        const std::size_t frame_bytes = got == B_AUDIO_FLOAT ? 8 : 4;
        // Asking twice loses nothing: the output still holds the three frames, the one
        // SetInputFormat read included, 27648 bytes in floats or 13824 in 16-bit samples.
        EXPECT_EQ(host.decode_to_end().size(), 3 * SAMPLES_PER_FRAME * frame_bytes);
    }

    TestHost host({stereo_chunk(3)});
    ASSERT_EQ(host.set_input_format(), B_OK);
    // The request is filled in by hand and sent straight to the decoder, so that the failing
    // status can be checked.
    media_format refused{};
    refused.u.raw_audio.buffer_size = 6;
    refused.u.raw_audio.format = B_AUDIO_FLOAT;
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.decoder().SetOutputFormat(&refused), B_BAD_VALUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "AudioDecoder::SetOutputFormat: buffer size 6 is less than one sample frame of 8 "
              "bytes\n");
    // The same 6 bytes now hold one frame of 4 and are rounded down to it. Had the refused request
    // fixed floats, this one would fail as well.
    const media_format format = host.set_output_format(6, 0, B_AUDIO_SHORT);
    EXPECT_EQ(format.u.raw_audio.format, B_AUDIO_SHORT);
    EXPECT_EQ(format.u.raw_audio.buffer_size, 4u);
    // Each buffer holds a single sample frame, so the 13824 bytes arrive over 3456 successful
    // calls.
    EXPECT_EQ(host.decode_to_end().size(), 3 * SAMPLES_PER_FRAME * 4);
}

// The second chunk is pulled during the second call: its start time takes over from then
// on, while that call's header keeps the time of its first sample.
TEST(Decode, ChunkPulledMidCallResetsTheClock)
{
    TestHost host({stereo_chunk(3, 0), stereo_chunk(3, 5000000)});
    ASSERT_EQ(host.set_input_format(), B_OK);
    host.set_output_format();
    // The first chunk holds 3456 sample frames. Call one takes 2205; call two takes the 1251 left
    // and 954 of the second chunk, but is stamped 190000 + 49999 for its first sample. Those 954
    // last 21632 us, so call three starts at 5000000 + 190000 + 21632 = 5211632.
    expect_decodes(host, {{B_OK, 2205, 190000}, {B_OK, 2205, 239999}, {B_OK, 2205, 5211632}});
}

// The first chunk ends in two stray bytes, so the engine reads the second chunk's header
// out of place, fails and is reset; the second chunk is lost and the third decodes.
TEST(Decode, EngineErrorResetsTheEngineAndDecodingGoesOn)
{
    TestChunk stray_tail = stereo_chunk(3);
    // The next four header bytes the engine reads are then 00 00 FF FD, the last two being the
    // start of the second chunk.
    stray_tail.bytes.insert(stray_tail.bytes.end(), {0x00, 0x00});
    TestHost host({stray_tail, stereo_chunk(3), stereo_chunk(3)});
    ASSERT_EQ(host.set_input_format(), B_OK);
    host.set_output_format();

    // Capturing starts after the negotiation, which keeps the line written by SetInputFormat out
    // of the output.
    testing::internal::CaptureStdout();
    const Bytes pcm = host.decode_to_end();
    const std::string output = testing::internal::GetCapturedStdout();

    // Three frames from the first chunk and three from the third; the second adds none.
    EXPECT_EQ(pcm.size(), 6u * SAMPLES_PER_FRAME * 4);
    // The two messages have to follow one another directly, as the failure is reported before the
    // reset; other lines may stand around them.
    EXPECT_NE(output.find("mp3Decoder::Decode: decodeMP3 returned MP3_ERR\n"
                          "AudioDecoder: Reset after decoding error\n"),
              std::string::npos)
        << output;
}

// The lines of a decoder with a sink, its own and its engine's (also after the engine has been
// reset), reach the sink alone, one call per line without its newline; a decoder without one
// writes the same lines to standard output and standard error as the plain factory's do.
TEST(Diagnostics, ReachTheHostsSinkOrTheStandardStreams)
{
    TestChunk stray_tail = stereo_chunk(3);
    stray_tail.bytes.insert(stray_tail.bytes.end(), {0x00, 0x00});
    // The first chunk's tail spoils the second, which is lost along with its own tail. The third
    // then decodes on the reset engine, and its tail spoils the fourth. That makes two resets, the
    // second on an engine already reset once, so the sink has to survive a reset for its lines to
    // arrive.
    const std::vector<TestChunk> chunks = {stray_tail, stray_tail, stray_tail, stereo_chunk(3)};
    // Runs a host from negotiation to the end with both streams captured, so the line from
    // SetInputFormat is included, and gives back standard output first, standard error second.
    const auto decode_all = [](TestHost& host) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(host.set_input_format(), B_OK);
        host.set_output_format();
        host.decode_to_end();
        const std::string output = testing::internal::GetCapturedStdout();
        return std::pair(output, testing::internal::GetCapturedStderr());
    };

    std::vector<std::string> lines;
    // The lambda captures nothing and reaches the vector through the cookie, so lines has to
    // outlive the host. Each line is copied into a string at once.
    const DiagnosticSink keep = [](const char* line, void* cookie) {
        static_cast<std::vector<std::string>*>(cookie)->emplace_back(line);
    };
    TestHost routed(chunks, keep, &lines);
    EXPECT_EQ(decode_all(routed), std::pair(std::string(), std::string()));

    std::string addon_lines;
    std::string engine_lines;
    int resets = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // Without a sink the decoder's own lines go to standard output and the engine's to
        // standard error. Sorting by prefix rebuilds those two streams from the single list, with
        // the newline put back that the sink does not get.
        const bool addon = line.starts_with("AudioDecoder") || line.starts_with("mp3Decoder");
        (addon ? addon_lines : engine_lines) += line + "\n";
        resets += line == "AudioDecoder: Reset after decoding error";
    }
    EXPECT_EQ(resets, 2) << addon_lines;
    // One engine line for each of the two failures.
    EXPECT_EQ(std::count(engine_lines.begin(), engine_lines.end(), '\n'), 2) << engine_lines;
    TestHost plain(chunks);
    // Order is compared within each stream; how the two interleave cannot be seen from separate
    // captures.
    EXPECT_EQ(decode_all(plain), std::pair(addon_lines, engine_lines));
}

TEST(Decode, StatusOfAFailingGetNextChunkIsPassedOnWithItsMessage)
{
    TestHost host({stereo_chunk(3)});
    ASSERT_EQ(host.set_input_format(), B_OK);
    // The buffer takes exactly the chunk's three frames, 13824 bytes, so the first call fills it
    // completely. The second call then meets the end with no samples in hand and returns the
    // status at once, with no short buffer before it.
    host.set_output_format(3 * SAMPLES_PER_FRAME * 4);
    EXPECT_EQ(host.decode().frames, 3 * SAMPLES_PER_FRAME);
    testing::internal::CaptureStdout();
    EXPECT_EQ(host.decode().status, END_OF_CHUNKS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "AudioDecoder: GetNextChunk failed\n");
}

}  // namespace
