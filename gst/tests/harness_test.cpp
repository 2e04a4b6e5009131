// The mpadec element through GstHarness, pushed its input as a framework pushes it to a decoder,
// and in pipelines that pull it from filesrc, held to the library's own decode of the same bytes:
// caps, times and durations, a change of sampling rate, flushes, the end of the stream, seeks,
// damaged and fuzzed input. The element's code is built into the program, so it runs under the
// sanitizers as well.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <mpeg-audio-decoder/mpeg_audio.h>

#include "mpadec_element.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

const fs::path vectors = MPA_TEST_VECTORS;
const fs::path regressions = MPA_FUZZ_REGRESSIONS;

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of this process's own in the test's temporary folder.
fs::path scratch_file(const std::string& name)
{
    return fs::path(testing::TempDir()) / ("mpadec-" + std::to_string(getpid()) + "-" + name);
}

void quiet(void*, const mpa_diagnostic*) {}

// The library's decode of bytes in memory, read once front to back as pushed input is: its
// samples' bytes, and its rate and channel count.
struct Decoded {
    Bytes pcm;
    int rate = 0;
    int channels = 0;
};

Decoded library_decode(const Bytes& bytes, bool floats = false, double start = 0)
{
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.diagnostics = quiet;
    options.samples = floats ? MPA_SAMPLES_FLOAT32 : MPA_SAMPLES_INT16;
    mpa_stream* stream = nullptr;
    Decoded decoded;
    if (mpa_open_memory(bytes.data(), bytes.size(), &options, &stream) == MPA_OK) {
        decoded.rate = mpa_sample_rate(stream);
        decoded.channels = mpa_channels(stream);
        if (start > 0)
            mpa_seek(stream, static_cast<std::uint64_t>(std::llround(start * decoded.rate)));
        const std::size_t frame_bytes =
            static_cast<std::size_t>(decoded.channels) * (floats ? 4 : 2);
        std::vector<std::uint8_t> block(4096 * frame_bytes);
        for (;;) {
            std::size_t frames = 0;
            const mpa_status status =
                floats
                    ? mpa_read_float(stream, reinterpret_cast<float*>(block.data()), 4096, &frames)
                    : mpa_read(stream, reinterpret_cast<std::int16_t*>(block.data()), 4096,
                               &frames);
            if (status != MPA_OK || frames == 0)
                break;
            decoded.pcm.insert(decoded.pcm.end(), block.begin(),
                               block.begin() + static_cast<std::ptrdiff_t>(frames * frame_bytes));
        }
    }
    mpa_close(stream);
    return decoded;
}

// What left the element's source pad, in order: the caps it set and the buffers under them.
struct Block {
    int rate = 0;
    int channels = 0;
    std::string format;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    bool discont = false;
    Bytes pcm;
};

struct Output {
    std::vector<Block> blocks;
    int caps_events = 0;
    int eos_events = 0;
    int rate = 0;
    int channels = 0;
    std::string format;

    Bytes pcm() const
    {
        Bytes all;
        for (const Block& block : blocks)
            all.insert(all.end(), block.pcm.begin(), block.pcm.end());
        return all;
    }
};

GstPadProbeReturn record(GstPad*, GstPadProbeInfo* info, gpointer context)
{
    auto* output = static_cast<Output*>(context);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        Block block{output->rate,
                    output->channels,
                    output->format,
                    GST_BUFFER_PTS(buffer),
                    GST_BUFFER_DURATION(buffer),
                    GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT),
                    {}};
        block.pcm.resize(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, block.pcm.data(), block.pcm.size());
        output->blocks.push_back(std::move(block));
        return GST_PAD_PROBE_OK;
    }
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const GstStructure* structure = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(structure, "rate", &output->rate);
        gst_structure_get_int(structure, "channels", &output->channels);
        output->format = gst_structure_get_string(structure, "format");
        output->caps_events++;
    } else if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        output->eos_events++;
    }
    return GST_PAD_PROBE_OK;
}

// The element in a harness, its output recorded and its messages on a bus of its own.
struct Harnessed {
    GstHarness* harness;
    GstBus* bus;
    Output output;

    explicit Harnessed(const char* sink_caps = "audio/x-raw")
        : harness(gst_harness_new("mpadec")),
          bus(gst_bus_new())
    {
        gst_element_set_bus(harness->element, bus);
        gst_harness_set_src_caps_str(harness, "audio/mpeg, mpegversion=(int)1");
        gst_harness_set_sink_caps_str(harness, sink_caps);
        GstPad* src = gst_element_get_static_pad(harness->element, "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, record, &output, nullptr);
        gst_object_unref(src);
    }
    Harnessed(const Harnessed&) = delete;
    Harnessed& operator=(const Harnessed&) = delete;
    ~Harnessed()
    {
        gst_element_set_bus(harness->element, nullptr);
        gst_harness_teardown(harness);
        gst_object_unref(bus);
    }

    // Pushes bytes in pieces of random sizes (one byte to most); the flow of the last push.
    GstFlowReturn push(const Bytes& bytes, unsigned seed, std::size_t most = 5000)
    {
        std::mt19937 pieces(seed);
        std::uniform_int_distribution<std::size_t> size(1, most);
        GstFlowReturn flow = GST_FLOW_OK;
        for (std::size_t at = 0; at < bytes.size() && flow == GST_FLOW_OK;) {
            const std::size_t length = std::min(size(pieces), bytes.size() - at);
            GstBuffer* buffer = gst_buffer_new_memdup(bytes.data() + at, length);
            flow = gst_harness_push(harness, buffer);
            at += length;
        }
        return flow;
    }

    void end() { gst_harness_push_event(harness, gst_event_new_eos()); }

    // The texts of the messages of that type posted so far.
    std::vector<std::string> messages(GstMessageType type)
    {
        std::vector<std::string> texts;
        while (GstMessage* message = gst_bus_pop_filtered(bus, type)) {
            GError* error = nullptr;
            if (type == GST_MESSAGE_WARNING)
                gst_message_parse_warning(message, &error, nullptr);
            else
                gst_message_parse_error(message, &error, nullptr);
            texts.emplace_back(error->message);
            g_error_free(error);
            gst_message_unref(message);
        }
        return texts;
    }
};

std::size_t frames_in(const Block& block)
{
    const std::size_t sample_size = block.format == "F32LE" ? 4 : 2;
    return block.pcm.size() / sample_size / static_cast<std::size_t>(block.channels);
}

// Each buffer's time and duration are those of its samples, from first on, without a gap.
void expect_times_run_on(const std::vector<Block>& blocks, GstClockTime first)
{
    GstClockTime next = first;
    for (const Block& block : blocks) {
        ASSERT_EQ(block.pts, next);
        const double exact = static_cast<double>(frames_in(block)) * GST_SECOND / block.rate;
        EXPECT_LT(std::abs(static_cast<double>(block.duration) - exact), 1.0);
        next = block.pts + block.duration;
    }
}

struct Case {
    const char* name;
    const char* stream;
    bool floats;
};

void PrintTo(const Case& stream, std::ostream* out)
{
    *out << stream.stream;
}

class Pushed : public ::testing::TestWithParam<Case> {};

// Every layer and version, in 16 bits and floats: the caps say the stream's format, the PCM is
// the library's, and the times are the samples'.
TEST_P(Pushed, GivesTheLibrarysSamplesUnderTheStreamsCapsAndTimes)
{
    const Case& stream = GetParam();
    const Bytes bytes = read_file(vectors / stream.stream);
    const Decoded expected = library_decode(bytes, stream.floats);
    Harnessed element(stream.floats ? "audio/x-raw, format=(string)F32LE" : "audio/x-raw");
    EXPECT_EQ(element.push(bytes, 1), GST_FLOW_OK);
    element.end();
    const Output& output = element.output;
    EXPECT_EQ(output.caps_events, 1);
    EXPECT_EQ(output.eos_events, 1);
    EXPECT_EQ(output.rate, expected.rate);
    EXPECT_EQ(output.channels, expected.channels);
    EXPECT_EQ(output.format, stream.floats ? "F32LE" : "S16LE");
    EXPECT_TRUE(output.pcm() == expected.pcm);
    ASSERT_FALSE(output.blocks.empty());
    EXPECT_TRUE(output.blocks.front().discont);
    expect_times_run_on(output.blocks, 0);
    EXPECT_TRUE(element.messages(GST_MESSAGE_ERROR).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Pushed,
    ::testing::Values(Case{"LayerI", "conformance/l1-fl1.bit", false},
                      Case{"LayerII", "conformance/l2-fl10.bit", false},
                      Case{"LayerIIFloats", "conformance/l2-fl10.bit", true},
                      Case{"LayerIII", "conformance/l3-si.bit", false},
                      Case{"Mpeg2", "conformance/M2L3_compl24.bit", false},
                      Case{"Mpeg25", "generated/shine-8000-mono.mp3", false},
                      Case{"GaplessBehindId3v2", "streams/l3-nonstandard-id3v2-lame.bit", false},
                      Case{"GaplessFloats", "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
                           true}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

Bytes joined_rates()
{
    Bytes bytes = read_file(vectors / "generated/shine-44100-mono.mp3");
    const Bytes second = read_file(vectors / "generated/shine-22050-stereo.mp3");
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// The blocks of each format, which must be the library's decode of that part alone, under caps
// set before the part's first buffer, the times running on over the change.
void expect_renegotiated(const Output& output, GstClockTime start, const Bytes& first_part)
{
    const Decoded second = library_decode(read_file(vectors / "generated/shine-22050-stereo.mp3"));
    std::vector<Block> before, after;
    for (const Block& block : output.blocks)
        (block.rate == 44100 ? before : after).push_back(block);
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    for (const Block& block : before)
        EXPECT_EQ(block.channels, 1);
    for (const Block& block : after)
        EXPECT_EQ(block.channels, 2);
    EXPECT_EQ(output.caps_events, 2);
    Output part;
    part.blocks = before;
    EXPECT_TRUE(part.pcm() == first_part);
    part.blocks = after;
    EXPECT_TRUE(part.pcm() == second.pcm);
    expect_times_run_on(output.blocks, start);
}

TEST(Harness, RenegotiatesAtAChangeOfSamplingRateAndChannels)
{
    const Bytes bytes = joined_rates();
    for (unsigned seed : {2u, 3u}) {
        Harnessed element;
        EXPECT_EQ(element.push(bytes, seed), GST_FLOW_OK);
        element.end();
        expect_renegotiated(element.output, 0, library_decode(bytes).pcm);
        EXPECT_EQ(element.output.eos_events, 1);
        EXPECT_TRUE(element.messages(GST_MESSAGE_ERROR).empty());
    }
}

// l3-he_mode has 10 single-channel frames, then two channels and at its end one again: one
// channel up to the first change, then two, the last frames in both, as the library reads the
// file; in 16 bits and in floats.
TEST(Harness, RenegotiatesWhereTheChannelsWiden)
{
    const Bytes bytes = read_file(vectors / "conformance/l3-he_mode.bit");
    constexpr std::size_t single = 10 * 1152;
    for (const bool floats : {false, true}) {
        const std::size_t size = floats ? 4 : 2;
        const Decoded file = library_decode(bytes, floats);
        ASSERT_EQ(file.channels, 2);
        Bytes left;
        for (std::size_t frame = 0; frame < single; frame++)
            left.insert(left.end(),
                        file.pcm.begin() + static_cast<std::ptrdiff_t>(2 * frame * size),
                        file.pcm.begin() + static_cast<std::ptrdiff_t>((2 * frame + 1) * size));
        Harnessed element(floats ? "audio/x-raw, format=(string)F32LE" : "audio/x-raw");
        EXPECT_EQ(element.push(bytes, 11), GST_FLOW_OK);
        element.end();
        Output mono;
        Output stereo;
        for (const Block& block : element.output.blocks)
            (block.channels == 1 ? mono : stereo).blocks.push_back(block);
        EXPECT_EQ(element.output.caps_events, 2);
        EXPECT_TRUE(mono.pcm() == left);
        EXPECT_TRUE(stereo.pcm() ==
                    Bytes(file.pcm.begin() + static_cast<std::ptrdiff_t>(single * 2 * size),
                          file.pcm.end()));
        ASSERT_FALSE(stereo.blocks.empty());
        EXPECT_EQ(stereo.blocks.front().pts, gst_util_uint64_scale_int(single, GST_SECOND, 44100));
        expect_times_run_on(element.output.blocks, 0);
    }
}

// A second part of two frames (627 bytes), the fewest that make a change, pushed with the first
// in one piece.
TEST(Harness, RenegotiatesForAShortLastPart)
{
    Bytes bytes = read_file(vectors / "generated/shine-44100-mono.mp3");
    const Bytes first_part = library_decode(bytes).pcm;
    const Bytes stereo = read_file(vectors / "generated/shine-22050-stereo.mp3");
    const Bytes tail(stereo.begin(), stereo.begin() + 627);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Harnessed element;
    EXPECT_EQ(element.push(bytes, 12, bytes.size()), GST_FLOW_OK);
    element.end();
    Output second;
    for (const Block& block : element.output.blocks)
        if (block.rate == 22050)
            second.blocks.push_back(block);
    EXPECT_EQ(element.output.caps_events, 2);
    EXPECT_FALSE(second.blocks.empty());
    EXPECT_TRUE(second.pcm() == library_decode(tail).pcm);
    EXPECT_EQ(element.output.pcm().size(), first_part.size() + second.pcm().size());
    expect_times_run_on(element.output.blocks, 0);
}

// A flush drops what was fed before it: the stream pushed after it decodes from the start, its
// times from 0 again, its first buffer marked as a discontinuity.
TEST(Harness, AFlushStartsANewStream)
{
    const Bytes bytes = read_file(vectors / "conformance/l2-fl10.bit");
    Harnessed element;
    element.push(
        Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)), 4);
    gst_harness_push_event(element.harness, gst_event_new_flush_start());
    gst_harness_push_event(element.harness, gst_event_new_flush_stop(TRUE));
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_BYTES);
    gst_harness_push_event(element.harness, gst_event_new_segment(&segment));
    element.output.blocks.clear();
    EXPECT_EQ(element.push(bytes, 5), GST_FLOW_OK);
    element.end();
    EXPECT_TRUE(element.output.pcm() == library_decode(bytes).pcm);
    ASSERT_FALSE(element.output.blocks.empty());
    EXPECT_TRUE(element.output.blocks.front().discont);
    expect_times_run_on(element.output.blocks, 0);
}

// The last frames come out at the end of the stream, before it goes on downstream.
TEST(Harness, TheEndOfTheStreamDecodesTheLastFrames)
{
    const Bytes bytes = read_file(vectors / "conformance/l3-si.bit");
    Harnessed element;
    element.push(bytes, 6);
    const std::size_t before_end = element.output.pcm().size();
    EXPECT_LT(before_end, library_decode(bytes).pcm.size());
    EXPECT_EQ(element.output.eos_events, 0);
    element.end();
    EXPECT_TRUE(element.output.pcm() == library_decode(bytes).pcm);
    EXPECT_EQ(element.output.eos_events, 1);
}

// Pushed input cannot be sought in time by the element: the seek goes upstream.
TEST(Harness, ASeekOfPushedInputGoesUpstream)
{
    Harnessed element;
    element.push(read_file(vectors / "conformance/l2-fl10.bit"), 7);
    while (GstEvent* event = gst_harness_try_pull_upstream_event(element.harness))
        gst_event_unref(event);
    gst_harness_push_upstream_event(
        element.harness, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                            GST_SEEK_TYPE_SET, GST_SECOND, GST_SEEK_TYPE_NONE, 0));
    GstEvent* upstream = gst_harness_try_pull_upstream_event(element.harness);
    ASSERT_NE(upstream, nullptr);
    EXPECT_EQ(GST_EVENT_TYPE(upstream), GST_EVENT_SEEK);
    gst_event_unref(upstream);
}

// A damaged frame is a dated warning and decoding goes on; what holds no MPEG audio is an error
// with the library's words, and the flow stops.
TEST(Harness, DamageWarnsAndJunkFails)
{
    const Bytes damaged =
        read_file(vectors / "streams/l3-nonstandard-compl-sideinfo-blocktype.bit");
    Harnessed element;
    EXPECT_EQ(element.push(damaged, 8), GST_FLOW_OK);
    element.end();
    EXPECT_TRUE(element.output.pcm() == library_decode(damaged).pcm);
    const std::vector<std::string> warnings = element.messages(GST_MESSAGE_WARNING);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& warning) {
        return warning.starts_with("frame 81 (1.944 s): ");
    }));
    Bytes junk;
    for (int i = 0; i < 40 * 256; i++)
        junk.push_back(static_cast<std::uint8_t>(i));
    Harnessed refused;
    refused.push(junk, 9);
    refused.end();
    const std::vector<std::string> errors = refused.messages(GST_MESSAGE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("no MPEG audio frame"), std::string::npos);
    EXPECT_TRUE(refused.output.blocks.empty());
}

// A pipeline whose filesrc the element pulls from, its output recorded.
struct Pulled {
    GstElement* pipeline;
    Output output;
    std::string error;  // what the error message that ended the run said

    explicit Pulled(const fs::path& stream)
        : pipeline(gst_parse_launch(
              "filesrc name=source ! mpadec name=decoder ! fakesink sync=false", nullptr))
    {
        GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
        g_object_set(source, "location", stream.c_str(), nullptr);
        gst_object_unref(source);
        GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
        GstPad* src = gst_element_get_static_pad(decoder, "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, record, &output, nullptr);
        gst_object_unref(src);
        gst_object_unref(decoder);
    }
    Pulled(const Pulled&) = delete;
    Pulled& operator=(const Pulled&) = delete;
    ~Pulled()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }

    // Runs the pipeline in that state until one of the messages; the last message's type.
    GstMessageType run(GstState state, int until)
    {
        gst_element_set_state(pipeline, state);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, static_cast<GstMessageType>(until | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        if (!message)
            return GST_MESSAGE_UNKNOWN;
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_ERROR) {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            error = failure->message;
            g_error_free(failure);
        }
        gst_message_unref(message);
        return type;
    }
};

// An accurate flushing seek in a pulled stream: from there the library's samples after a seek,
// under times that start where it landed; also past a change of sampling rate.
TEST(Pipeline, AnAccurateSeekLandsOnTheSampleAsked)
{
    const fs::path stream = vectors / "long/MEANDR_PHASE90.mp3";
    Pulled pulled(stream);
    ASSERT_EQ(pulled.run(GST_STATE_PAUSED, GST_MESSAGE_ASYNC_DONE), GST_MESSAGE_ASYNC_DONE);
    gint64 duration = 0;
    ASSERT_TRUE(gst_element_query_duration(pulled.pipeline, GST_FORMAT_TIME, &duration));
    const Decoded whole = library_decode(read_file(stream));
    EXPECT_EQ(static_cast<GstClockTime>(duration),
              gst_util_uint64_scale_int(whole.pcm.size() / 4, GST_SECOND, whole.rate));
    // The streaming thread waits in the sink with its first buffer until the seek flushes it.
    pulled.output.blocks.clear();
    ASSERT_TRUE(gst_element_seek_simple(
        pulled.pipeline, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
        3 * GST_SECOND / 2));
    ASSERT_EQ(pulled.run(GST_STATE_PLAYING, GST_MESSAGE_EOS), GST_MESSAGE_EOS);
    EXPECT_TRUE(pulled.output.pcm() == library_decode(read_file(stream), false, 1.5).pcm);
    ASSERT_FALSE(pulled.output.blocks.empty());
    EXPECT_TRUE(pulled.output.blocks.front().discont);
    expect_times_run_on(pulled.output.blocks, 3 * GST_SECOND / 2);
}

TEST(Pipeline, RenegotiatesAtAChangeOfSamplingRateAndChannels)
{
    const fs::path joined = scratch_file("joined-rates.mp3");
    const Bytes bytes = joined_rates();
    std::ofstream(joined, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    Pulled pulled(joined);
    ASSERT_EQ(pulled.run(GST_STATE_PLAYING, GST_MESSAGE_EOS), GST_MESSAGE_EOS);
    expect_renegotiated(pulled.output, 0, library_decode(bytes).pcm);
    fs::remove(joined);
}

// Fuzz-style input: the fuzzers' regression inputs, every damaged, cut and illegal stream, and
// streams with bytes overwritten, cut short and joined to junk, pulled and pushed. Each ends
// with its end or an error message, never a crash, a hang or a leak.
std::vector<Bytes> hostile_inputs(std::vector<fs::path>* files)
{
    for (const fs::path& folder : {vectors / "streams", regressions / "library",
                                   regressions / "pipeline", regressions / "stream"})
        for (const auto& entry : fs::directory_iterator(folder))
            files->push_back(entry.path());
    std::vector<Bytes> made;
    std::mt19937 random(10);
    for (const char* name : {"conformance/l3-si.bit", "conformance/l2-fl13.bit",
                             "conformance/l1-fl4.bit", "generated/shine-22050-stereo.mp3"}) {
        const Bytes bytes = read_file(vectors / name);
        for (int variant = 0; variant < 6; variant++) {
            Bytes changed = bytes;
            std::uniform_int_distribution<std::size_t> at(0, changed.size() - 1);
            for (int flips = 0; flips < 4 << variant; flips++)
                changed[at(random)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            changed.resize(changed.size() - at(random) / 4);
            made.push_back(std::move(changed));
        }
        Bytes joined = bytes;
        joined.resize(bytes.size() / 3);
        for (int i = 0; i < 3000; i++)
            joined.push_back(static_cast<std::uint8_t>(random()));
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        made.push_back(std::move(joined));
    }
    return made;
}

TEST(Pipeline, HostileInputEndsCleanlyPulledAndPushed)
{
    std::vector<fs::path> files;
    std::vector<Bytes> made = hostile_inputs(&files);
    const fs::path scratch = scratch_file("hostile.bin");
    for (std::size_t i = 0; i < files.size() + made.size(); i++) {
        const bool is_file = i < files.size();
        const Bytes bytes = is_file ? read_file(files[i]) : made[i - files.size()];
        const std::string name = is_file ? files[i].string() : "made input " + std::to_string(i);
        if (!is_file)
            std::ofstream(scratch, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        Pulled pulled(is_file ? files[i] : scratch);
        const GstMessageType ended = pulled.run(GST_STATE_PLAYING, GST_MESSAGE_EOS);
        EXPECT_TRUE(ended == GST_MESSAGE_EOS || ended == GST_MESSAGE_ERROR) << name;
        EXPECT_TRUE(ended != GST_MESSAGE_ERROR || !pulled.error.empty()) << name;
        Harnessed element;
        const GstFlowReturn flow = element.push(bytes, static_cast<unsigned>(i), 700);
        element.end();
        const std::vector<std::string> errors = element.messages(GST_MESSAGE_ERROR);
        const bool failed = !errors.empty();
        EXPECT_TRUE(std::none_of(errors.begin(), errors.end(), [](const std::string& error) {
            return error.empty();
        })) << name;
        EXPECT_TRUE(element.output.eos_events == 1 || failed) << name;
        EXPECT_TRUE(flow == GST_FLOW_OK || failed) << name;
    }
    fs::remove(scratch);
}

class GStreamer : public ::testing::Environment {
public:
    void SetUp() override
    {
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(GST_ELEMENT_REGISTER(mpadec, nullptr));
    }
    void TearDown() override { gst_deinit(); }
};

const auto* const gstreamer = ::testing::AddGlobalTestEnvironment(new GStreamer);

}  // namespace
