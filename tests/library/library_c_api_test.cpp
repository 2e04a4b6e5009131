// The C API gives what the C++ API gives, and its failures come as statuses with messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library_test_host.h"
#include "mpeg_audio.h"
#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

// Starts from mpa_options_init, which records the struct's size and fills in the defaults (16-bit
// samples, gapless on, no diagnostics function), so a test states only what differs. The add-on
// path is the one field each test needs changed.
mpa_options c_options()
{
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    return options;
}

// Through mpa_read, or mpa_read_float, in reads of 499 sample frames.
template <typename Sample = int16_t>
std::vector<Sample> read_all(mpa_stream* stream,
                             mpa_status (*read)(mpa_stream*, Sample*, size_t, size_t*) = mpa_read)
{
    std::vector<Sample> out;
    const auto channels = static_cast<size_t>(mpa_channels(stream));
    // The block is sized in values, not sample frames: 998 values are 499 frames of stereo, and
    // would be 998 frames of mono.
    Sample block[998];
    size_t got = 0;
    // The capacity passed and the count in got are both sample frames, hence the division by the
    // channels here and the multiplication below. A failing status ends the loop just as the end
    // of the stream does and is not passed on, so a caller that cares must read once more to see
    // it.
    while (read(stream, block, sizeof block / sizeof block[0] / channels, &got) == MPA_OK &&
           got > 0)
        out.insert(out.end(), block, block + got * channels);
    return out;
}

// Zeroes an output struct and states its size. The getters refuse a struct whose struct_size is
// too small, so a merely zeroed one would fail with MPA_ERROR_ARGUMENT.
template <typename Struct>
Struct sized()
{
    Struct out{};
    out.struct_size = sizeof out;
    return out;
}

// The context shared by read_some and seek_to. It borrows the bytes, so both the bytes and the
// cursor must outlive the stream opened on them.
struct Cursor {
    const Bytes* bytes;
    std::size_t at;
};

// Hands out at most 300 bytes a call however many are asked for, so the library has to join short
// reads. At the end the remainder is 0, and so is the count returned. The subtraction cannot wrap,
// as neither this function nor seek_to moves the cursor beyond the size.
size_t read_some(void* context, void* buffer, size_t size)
{
    auto& cursor = *static_cast<Cursor*>(context);
    const std::size_t count = std::min<std::size_t>({size, 300, cursor.bytes->size() - cursor.at});
    std::memcpy(buffer, cursor.bytes->data() + cursor.at, count);
    cursor.at += count;
    return count;
}

// An offset equal to the size is accepted, and the next read then returns 0. An offset beyond it
// returns -1 and leaves the cursor where it was.
int seek_to(void* context, uint64_t offset)
{
    auto& cursor = *static_cast<Cursor*>(context);
    if (offset > cursor.bytes->size())
        return -1;
    cursor.at = static_cast<std::size_t>(offset);
    return 0;
}

// The largest size_t is how a read function reports failure, as distinct from 0, which is the end
// of the data.
size_t failing_read(void*, void*, size_t)
{
    return static_cast<size_t>(-1);
}

// Opens the same bytes three ways, from memory, through callbacks that can seek and through a
// source read once, and holds each against the samples the C++ API decodes. The stream variable is
// reused, so each handle is closed before the next open overwrites it.
TEST(LibraryCApi, ReadsSeeksAndTellsAsTheCppApi)
{
    const Bytes bytes = read_file(vector_path("streams/l3-nonstandard-id3v2-lame.bit"));
    auto cpp = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(cpp);

    const mpa_options options = c_options();
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_OK);
    mpa_facts facts = sized<mpa_facts>();
    ASSERT_EQ(mpa_get_facts(stream, &facts), MPA_OK);
    EXPECT_EQ(facts.mpeg_version, MPA_MPEG1);
    EXPECT_EQ(facts.layer, 3);
    EXPECT_EQ(facts.channels, 2);
    EXPECT_EQ(facts.mode, MPA_JOINT_STEREO);
    // Compared with the C++ facts, while the facts around it are fixed numbers, so an error common
    // to both APIs would still show in those.
    EXPECT_EQ(facts.samples, cpp.facts().samples);
    EXPECT_EQ(facts.encoder_delay, 576);
    EXPECT_FALSE(facts.estimated);
    EXPECT_EQ(facts.vbr_header, MPA_VBR_INFO);
    EXPECT_EQ(facts.vbr_frames, 316);
    EXPECT_EQ(facts.vbr_bytes, 132492);
    EXPECT_FALSE(facts.crc);
    ASSERT_EQ(facts.tag_count, 1u);
    mpa_tag tag = sized<mpa_tag>();
    ASSERT_EQ(mpa_get_tag(stream, 0, &tag), MPA_OK);
    EXPECT_EQ(std::string(tag.kind), "ID3v2.3");
    EXPECT_EQ(tag.offset, 0u);
    EXPECT_EQ(tag.length, cpp.facts().tags[0].size);
    // With one tag, index 1 is the first beyond the end. The refusal leaves its text on the
    // stream, where mpa_error_message finds it.
    EXPECT_EQ(mpa_get_tag(stream, 1, &tag), MPA_ERROR_ARGUMENT);
    EXPECT_NE(std::string(mpa_error_message(stream)).find("no tag number 1"), std::string::npos);

    EXPECT_EQ(read_all(stream), expected);
    // The stream stands at its end after the whole read, so this seek also shows that a finished
    // stream can be read again.
    ASSERT_EQ(mpa_seek(stream, 5000), MPA_OK);
    EXPECT_EQ(mpa_position(stream), 5000u);
    int16_t pcm[200];
    size_t got = 0;
    ASSERT_EQ(mpa_read(stream, pcm, 100, &got), MPA_OK);
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(mpa_position(stream), 5100u);
    // Positions count sample frames and the vectors count values: frame 5000 of a stereo stream
    // begins at value 10000, and 100 frames are 200 values.
    EXPECT_EQ(Samples(pcm, pcm + 200), Samples(expected.begin() + 10000, expected.begin() + 10200));
    // One sample past the length is refused.
    EXPECT_EQ(mpa_seek(stream, facts.samples + 1), MPA_ERROR_ARGUMENT);
    EXPECT_NE(std::string(mpa_error_message(stream)).find("ends at sample"), std::string::npos);
    mpa_close(stream);

    Cursor cursor{&bytes, 0};
    ASSERT_EQ(mpa_open_callbacks(read_some, seek_to, &cursor, &options, &stream), MPA_OK);
    EXPECT_TRUE(mpa_can_seek(stream));
    ASSERT_EQ(mpa_seek(stream, 5000), MPA_OK);
    ASSERT_EQ(mpa_read(stream, pcm, 100, &got), MPA_OK);
    EXPECT_EQ(Samples(pcm, pcm + 2 * got),
              Samples(expected.begin() + 10000, expected.begin() + 10200));
    mpa_close(stream);

    // A null seek function makes the source one that is read once, front to back.
    Cursor once{&bytes, 0};
    ASSERT_EQ(mpa_open_callbacks(read_some, nullptr, &once, &options, &stream), MPA_OK);
    EXPECT_FALSE(mpa_can_seek(stream));
    EXPECT_EQ(mpa_seek(stream, 10), MPA_ERROR_CANNOT_SEEK);
    EXPECT_NE(std::string(mpa_error_message(stream)).find("cannot seek"), std::string::npos);
    // The refused seek must have cost nothing: the whole stream still comes out from its first
    // sample.
    EXPECT_EQ(read_all(stream), expected);
    mpa_close(stream);
}

// 16-bit samples through the C API are rounded as the C++ API rounds them by default, and
// truncated as it truncates them when the options' rounding says so.
TEST(LibraryCApi, RoundsAndTruncatesAsTheCppApi)
{
    const Bytes bytes = read_file(vector_path("conformance/l2-fl10.bit"));
    for (const auto rounding : {mpeg_audio::Rounding::nearest, mpeg_audio::Rounding::truncated}) {
        mpeg_audio::Options cpp_options = library_options();
        cpp_options.rounding = rounding;
        auto cpp = mpeg_audio::Stream::open_memory(bytes, cpp_options);
        const Samples expected = read_samples(cpp);
        mpa_options options = c_options();
        // The nearest case leaves the field as mpa_options_init set it, so that pass tests the
        // default and not an explicit choice.
        if (rounding == mpeg_audio::Rounding::truncated)
            options.rounding = MPA_ROUND_TRUNCATE;
        mpa_stream* stream = nullptr;
        ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_OK);
        EXPECT_EQ(read_all(stream), expected);
        mpa_close(stream);
    }
    // The loop alone would pass if the rounding option had no effect in either API. This shows
    // that the two roundings give different samples for this very stream.
    auto truncated_options = library_options();
    truncated_options.rounding = mpeg_audio::Rounding::truncated;
    auto rounded = mpeg_audio::Stream::open_memory(bytes, library_options());
    auto truncated = mpeg_audio::Stream::open_memory(bytes, truncated_options);
    EXPECT_NE(read_samples(rounded), read_samples(truncated));
}

// Floats through the C API are the C++ API's, read from the start, after a seek and once
// front to back; the read of the other type fails with the C++ API's message.
TEST(LibraryCApi, ReadsFloatsAsTheCppApi)
{
    const Bytes bytes = read_file(vector_path("streams/l3-nonstandard-id3v2-lame.bit"));
    auto cpp = mpeg_audio::Stream::open_memory(
        bytes, library_options(true, mpeg_audio::SampleType::float32));
    const FloatSamples expected = read_samples<float>(cpp);

    mpa_options options = c_options();
    EXPECT_EQ(options.samples, MPA_SAMPLES_INT16);
    mpa_stream* shorts = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &shorts), MPA_OK);
    float pcm[200];
    // Set to a non-zero value so that the 0 expected after the refused read must have been written
    // by the library.
    size_t got = 1;
    EXPECT_EQ(mpa_read_float(shorts, pcm, 100, &got), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(got, 0u);
    EXPECT_STREQ(mpa_error_message(shorts), "the stream was opened for 16-bit samples: a read of "
                                            "float samples is refused (the options choose the "
                                            "sample type)");
    mpa_close(shorts);

    options.samples = MPA_SAMPLES_FLOAT32;
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_OK);
    EXPECT_TRUE(same_bits(read_all(stream, mpa_read_float), expected));
    ASSERT_EQ(mpa_seek(stream, 5000), MPA_OK);
    ASSERT_EQ(mpa_read_float(stream, pcm, 100, &got), MPA_OK);
    EXPECT_TRUE(same_bits(FloatSamples(pcm, pcm + 2 * got),
                          FloatSamples(expected.begin() + 10000, expected.begin() + 10200)));
    int16_t shorts_pcm[200];
    EXPECT_EQ(mpa_read(stream, shorts_pcm, 100, &got), MPA_ERROR_ARGUMENT);
    EXPECT_STREQ(mpa_error_message(stream), "the stream was opened for float samples: a read of "
                                            "16-bit samples is refused (the options choose the "
                                            "sample type)");
    mpa_close(stream);

    // The options still ask for floats here, so the source read once is decoded to the same type
    // as the reference.
    Cursor once{&bytes, 0};
    ASSERT_EQ(mpa_open_callbacks(read_some, nullptr, &once, &options, &stream), MPA_OK);
    EXPECT_TRUE(same_bits(read_all(stream, mpa_read_float), expected));
    mpa_close(stream);

    // No sample type has this number. The open fails, yet it still sets a handle, which carries
    // the message and has to be closed like any other.
    options.samples = 2;
    EXPECT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_ERROR_ARGUMENT);
    EXPECT_STREQ(mpa_error_message(stream), "the options' samples 2 name no sample type: "
                                            "MPA_SAMPLES_INT16 (0) or MPA_SAMPLES_FLOAT32 (1)");
    mpa_close(stream);

    // Taken afresh because the bad sample type left in the options would make the open fail for
    // that reason and not for the rounding.
    options = c_options();
    options.rounding = 2;
    EXPECT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_ERROR_ARGUMENT);
    EXPECT_STREQ(mpa_error_message(stream), "the options' rounding 2 names no rounding: "
                                            "MPA_ROUND_NEAREST (0) or MPA_ROUND_TRUNCATE (1)");
    mpa_close(stream);
}

// Goes through the failures of opening: data that is no MPEG audio, a failing read function, an
// add-on that is not there, a missing file and null arguments. In the first four the failed open
// still yields a handle holding the message, so each is followed by mpa_close.
TEST(LibraryCApi, FailuresAreStatusesWithMessages)
{
    const mpa_options options = c_options();
    mpa_stream* stream = nullptr;
    // Zero bytes hold no frame header, since a header starts with a run of set bits.
    const Bytes junk(3000, 0);
    EXPECT_EQ(mpa_open_memory(junk.data(), junk.size(), &options, &stream), MPA_ERROR_NOT_MPEG);
    EXPECT_NE(std::string(mpa_error_message(stream)).find("no decodable MPEG audio stream"),
              std::string::npos);
    size_t got = 1;
    int16_t pcm[4];
    // The handle of a failed open can be asked for its message but not read: the read is refused
    // and got is set to 0.
    EXPECT_EQ(mpa_read(stream, pcm, 4, &got), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(got, 0u);
    mpa_close(stream);

    // The failure appears at the open and not at a first mpa_read, because opening already reads
    // from the source.
    EXPECT_EQ(mpa_open_callbacks(failing_read, nullptr, nullptr, &options, &stream), MPA_ERROR_IO);
    EXPECT_NE(std::string(mpa_error_message(stream)).find("the read function failed"),
              std::string::npos);
    mpa_close(stream);

    // The stream opened next is a good one, so the status can come from the add-on path alone.
    mpa_options missing = options;
    missing.addon = "no-such-addon.so";
    const Bytes bytes = read_file(vector_path("conformance/l2-fl10.bit"));
    EXPECT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &missing, &stream), MPA_ERROR_ADDON);
    EXPECT_STRNE(mpa_error_message(stream), "");
    mpa_close(stream);

    const std::string absent = vector_path("no-such-stream.mp3");
    EXPECT_EQ(mpa_open_file(absent.c_str(), &options, &stream), MPA_ERROR_OPEN);
    EXPECT_EQ(std::string(mpa_error_message(stream)),
              absent + ": cannot open for reading: No such file or directory");
    mpa_close(stream);

    // The variable still holds the handle closed just above, so finding null here shows that the
    // library reset it when it refused the path.
    EXPECT_EQ(mpa_open_file(nullptr, &options, &stream), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(stream, nullptr);
    // A null pointer with a length of 10 claims bytes that are not there.
    EXPECT_EQ(mpa_open_memory(nullptr, 10, &options, &stream), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(mpa_open_file("x", &options, nullptr), MPA_ERROR_ARGUMENT);
    // Closing null has to return without doing anything, as free does.
    mpa_close(nullptr);
}

// The diagnostic function of the options gets the stream's lines, with its context.
TEST(LibraryCApi, DiagnosticLinesReachTheOptionsFunction)
{
    std::vector<std::string> lines;
    mpa_options options = c_options();
    // A lambda without captures converts to the plain function pointer that C takes, so the vector
    // has to come in through the context. The vector must live until the stream is closed.
    options.diagnostics = [](void* context, const mpa_diagnostic* diagnostic) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(diagnostic->line);
    };
    options.diagnostics_context = &lines;
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_file(vector_path("streams/l2-nonstandard-test32-size.bit").c_str(), &options,
                            &stream),
              MPA_OK);
    read_all(stream);
    mpa_close(stream);
    // The whole list is compared, so an extra line or another order fails too. The 6144 bits are
    // one Layer II frame at these settings: 1152 samples at 24000 Hz last 48 ms, and 48 ms at
    // 128000 bit/s are 6144 bits.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "AudioDecoder::SetInputFormat: channels 2, bitrate 128000, framerate 24000",
                  "Frame too small for its allocation: 6330 bits needed, 6144 held"}));
}

// Either change, or none, reads from C as the C++ facts tell it: found, where, and the
// message, whose pointer lasts as the facts do.
TEST(LibraryCApi, ChangesOfFormatAndOfLayerAsTheCppFacts)
{
    Bytes layer_change = read_file(vector_path("conformance/l3-hecommon.bit"));
    const Bytes l2 = read_file(vector_path("conformance/l2-fl11.bit"));
    // Taken before the Layer II bytes are appended: the old size is the offset at which the layer
    // changes, while the size afterwards would be the end of the joined stream.
    const std::size_t l2_offset = layer_change.size();
    layer_change.insert(layer_change.end(), l2.begin(), l2.end());
    struct Case {
        const char* name;
        Bytes bytes;
        bool format_change;
        bool layer_change;
        bool channel_change;
        std::uint64_t byte_offset;  // of the change found, when known here
    };
    // Each of the first three streams has one kind of change and not the other two, so a change
    // reported under the wrong kind fails. The last has none.
    const Case cases[] = {
        {"sampling rate changes", read_file(vector_path("streams/l3-rate-change.bit")), true, false,
         false, 960},
        {"channel count changes", read_file(vector_path("conformance/l3-he_mode.bit")), false,
         false, true, 4179},
        {"layer changes", layer_change, false, true, false, l2_offset},
        {"no change", read_file(vector_path("conformance/l2-fl10.bit")), false, false, false, 0},
    };
    const mpa_options options = c_options();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cpp = mpeg_audio::Stream::open_memory(c.bytes, library_options());
        const mpeg_audio::Facts& facts = cpp.facts();
        mpa_stream* stream = nullptr;
        ASSERT_EQ(mpa_open_memory(c.bytes.data(), c.bytes.size(), &options, &stream), MPA_OK);
        // The pointers lead into the facts held by the C++ stream, which therefore has to stay
        // alive through the inner loop.
        const std::pair<mpa_change_kind, const std::optional<mpeg_audio::FormatChange>*> kinds[] = {
            {MPA_FORMAT_CHANGE, &facts.format_change},
            {MPA_LAYER_CHANGE, &facts.layer_change},
            {MPA_CHANNEL_CHANGE, &facts.channel_change}};
        for (const auto& [kind, expected] : kinds) {
            // A fresh struct for each kind, so that nothing from the kind before can pass for an
            // answer.
            mpa_change change = sized<mpa_change>();
            ASSERT_EQ(mpa_get_change(stream, kind, &change), MPA_OK);
            // Checked against the table first and against the C++ facts below: the table catches a
            // mistake that both APIs share.
            EXPECT_EQ(change.found != 0, kind == MPA_FORMAT_CHANGE  ? c.format_change
                                         : kind == MPA_LAYER_CHANGE ? c.layer_change
                                                                    : c.channel_change);
            ASSERT_EQ(change.found != 0, expected->has_value());
            if (!change.found) {
                // Without a change the message is an empty string and not null, so a caller may
                // print it unchecked.
                EXPECT_STREQ(change.message, "");
                continue;
            }
            EXPECT_EQ(change.sample, (*expected)->sample);
            EXPECT_EQ(change.byte_offset, (*expected)->byte_offset);
            EXPECT_EQ(std::string(change.message), (*expected)->message);
            EXPECT_EQ(std::string(change.what_changes), (*expected)->what_changes);
            EXPECT_NE(std::string(change.message), "");
            // Zero in the table stands for an offset that is not known or does not apply.
            if (c.byte_offset != 0) {
                EXPECT_EQ(change.byte_offset, c.byte_offset);
            }
        }
        mpa_change change = sized<mpa_change>();
        // The three kinds are used up above, and 3 names none of them.
        EXPECT_EQ(mpa_get_change(stream, 3, &change), MPA_ERROR_ARGUMENT);
        EXPECT_EQ(mpa_get_change(stream, MPA_LAYER_CHANGE, nullptr), MPA_ERROR_ARGUMENT);
        mpa_close(stream);
    }
    mpa_change change = sized<mpa_change>();
    EXPECT_EQ(mpa_get_change(nullptr, MPA_LAYER_CHANGE, &change), MPA_ERROR_ARGUMENT);
}

// One flat form for the lines of both APIs, so that two lists can be compared with ==. A line
// without a frame is held with zeros in the three frame fields, which means the C struct must give
// zeros there too. The seconds are compared exactly, with no tolerance.
struct CDetailedLine {
    std::string line;
    mpa_diagnostic_source source;
    bool has_frame;
    std::uint64_t frame;
    double seconds;
    std::uint64_t byte_offset;
    bool operator==(const CDetailedLine&) const = default;
};

// GoogleTest finds this by its name and argument type, and prints the fields with it when two
// lists differ.
void PrintTo(const CDetailedLine& line, std::ostream* out)
{
    *out << line.line << " (source " << line.source << ", frame "
         << (line.has_frame ? std::to_string(line.frame) : "none") << ", " << line.seconds
         << " s, byte " << line.byte_offset << ")";
}

// The diagnostics function takes the lines with who wrote them and their frames, as the C++
// API's detailed lines; the damage they tell is counted from C.
TEST(LibraryCApi, DetailedLinesAndTheDamageAsTheCppApi)
{
    const std::string path = vector_path("streams/l3-nonstandard-compl-sideinfo-blocktype.bit");
    std::vector<CDetailedLine> expected;
    mpeg_audio::Options cpp_options = library_options();
    cpp_options.detailed_diagnostics = [&expected](const mpeg_audio::Diagnostic& diagnostic) {
        const auto& frame = diagnostic.frame;
        expected.push_back({std::string(diagnostic.line),
                            diagnostic.source == mpeg_audio::DiagnosticSource::reader
                                ? MPA_FROM_READER
                                : MPA_FROM_DECODER,
                            frame.has_value(), frame ? frame->frame : 0, frame ? frame->seconds : 0,
                            frame ? frame->byte_offset : 0});
    };
    auto cpp = mpeg_audio::Stream::open_file(path, cpp_options);
    read_samples(cpp);
    const mpeg_audio::Damage cpp_damage = cpp.damage();

    std::vector<CDetailedLine> lines;
    mpa_options options = c_options();
    EXPECT_EQ(options.diagnostics, nullptr);
    options.diagnostics = [](void* context, const mpa_diagnostic* diagnostic) {
        // Here the library fills in the struct, so it is the library that has to state the size.
        EXPECT_EQ(diagnostic->struct_size, sizeof(mpa_diagnostic));
        static_cast<std::vector<CDetailedLine>*>(context)->push_back(
            {diagnostic->line, diagnostic->source, diagnostic->has_frame != 0, diagnostic->frame,
             diagnostic->seconds, diagnostic->byte_offset});
    };
    options.diagnostics_context = &lines;
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_file(path.c_str(), &options, &stream), MPA_OK);
    // Filled with nines so that the zeros expected next must come from the library. Before the
    // first read nothing is counted as damaged, though the file has been opened.
    mpa_damage damage{sizeof(mpa_damage), 9, 9, 9};
    ASSERT_EQ(mpa_get_damage(stream, &damage), MPA_OK);
    EXPECT_EQ(damage.frames, 0u);
    EXPECT_EQ(damage.first_byte_offset, 0u);
    read_all(stream);
    ASSERT_EQ(mpa_get_damage(stream, &damage), MPA_OK);
    mpa_close(stream);

    EXPECT_EQ(lines, expected);
    // Stops the test on a short list, since the lines below index into it.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1].line, "Blocktype == 0 and window-switching == 1 not allowed.");
    EXPECT_EQ(lines[1].source, MPA_FROM_DECODER);
    EXPECT_TRUE(lines[1].has_frame);
    EXPECT_EQ(lines[1].frame, 81u);
    EXPECT_EQ(lines.back().source, MPA_FROM_READER);
    EXPECT_FALSE(lines.back().has_frame);
    EXPECT_EQ(damage.frames, cpp_damage.frames);
    // Three damaged frames; the cut last one is no damage.
    EXPECT_EQ(damage.frames, 3u);
    EXPECT_EQ(damage.first_seconds, 1.944);
    EXPECT_EQ(damage.first_byte_offset, 15552u);
    EXPECT_EQ(mpa_get_damage(nullptr, &damage), MPA_ERROR_ARGUMENT);
}

// Compares the string compiled into the library with the macros compiled into this test, so a
// header and a library of different versions do not pass.
TEST(LibraryCApi, TheVersionIsTheHeaders)
{
    EXPECT_EQ(std::string(mpa_version_string()), std::to_string(MPA_VERSION_MAJOR) + "." +
                                                     std::to_string(MPA_VERSION_MINOR) + "." +
                                                     std::to_string(MPA_VERSION_PATCH));
}

// A read that failed fails again, with the same status and message, until a seek succeeds;
// a failure of the arguments does not stick.
TEST(LibraryCApi, AFailedReadFailsAgainUntilASeek)
{
    const Bytes bytes = read_file(vector_path("streams/l3-rate-change.bit"));
    const mpa_options options = c_options();
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &options, &stream), MPA_OK);
    // Ends where the sampling rate changes. The helper drops the failing status, so the samples
    // before the change are all that shows here, and the next read has to report the failure.
    const Samples first = read_all(stream);
    ASSERT_FALSE(first.empty());
    int16_t pcm[1000];
    size_t got = 1;
    const mpa_status failed = mpa_read(stream, pcm, 500, &got);
    EXPECT_EQ(failed, MPA_ERROR_FORMAT_CHANGE);
    // Copied, because the calls below set the stream's message again and the comparison needs the
    // first one.
    const std::string message = mpa_error_message(stream);
    EXPECT_NE(message, "");
    for (int again = 0; again < 2; again++) {
        EXPECT_EQ(mpa_read(stream, pcm, 500, &got), failed);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(mpa_error_message(stream), message);
        // The failure belongs to the stream and not to one function: mpa_read_all returns it as
        // well, though its consumer would let everything pass.
        EXPECT_EQ(mpa_read_all(
                      stream, [](void*, const int16_t*, size_t) { return 0; }, nullptr, 1, 0),
                  failed);
    }
    ASSERT_EQ(mpa_seek(stream, 0), MPA_OK);
    EXPECT_EQ(read_all(stream), first);

    ASSERT_EQ(mpa_seek(stream, 0), MPA_OK);
    float floats[4];
    // The wrong sample type is an argument failure, so the mpa_read that follows delivers its full
    // 500 frames without a seek between.
    EXPECT_EQ(mpa_read_float(stream, floats, 2, &got), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(mpa_read(stream, pcm, 500, &got), MPA_OK);
    EXPECT_EQ(got, 500u);
    mpa_close(stream);
}

// What consume gathers and when it stops. The channels must be set, since with 0 no samples would
// be kept. The tests fill it by position (samples, channels, stop_after), so the order of the
// fields matters. The default limit is never reached in practice.
struct Consumed {
    std::vector<int16_t> pcm;
    int channels = 0;
    size_t stop_after = SIZE_MAX;  // calls
    size_t calls = 0;
};

// Appends the samples before it decides, so the call that stops the reading keeps its own block.
// With stop_after 2 the first call returns 0 and the second returns 1.
int consume(void* context, const int16_t* pcm, size_t frames)
{
    auto& consumed = *static_cast<Consumed*>(context);
    consumed.pcm.insert(consumed.pcm.end(), pcm,
                        pcm + frames * static_cast<size_t>(consumed.channels));
    return ++consumed.calls >= consumed.stop_after;
}

// mpa_read_all gives what mpa_read gives, serially and on threads; a consumer that returns
// non-zero stops it.
TEST(LibraryCApi, ReadAllGivesWhatReadGives)
{
    const std::string path = vector_path("long/MEANDR_PHASE0.mp3");
    const mpa_options options = c_options();
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_file(path.c_str(), &options, &stream), MPA_OK);
    const Samples expected = read_all(stream);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // The stream is at its end, from the serial read before the loop or from the previous
        // pass, so each reading starts with a seek to 0.
        ASSERT_EQ(mpa_seek(stream, 0), MPA_OK);
        Consumed consumed{{}, mpa_channels(stream)};
        ASSERT_EQ(mpa_read_all(stream, consume, &consumed, threads, 100000), MPA_OK);
        EXPECT_EQ(consumed.pcm, expected);
        // The position counts sample frames, and the stream is stereo, so it is half the number of
        // values.
        EXPECT_EQ(mpa_position(stream), expected.size() / 2);

        ASSERT_EQ(mpa_seek(stream, 0), MPA_OK);
        Consumed stopped{{}, mpa_channels(stream), 2};
        EXPECT_EQ(mpa_read_all(stream, consume, &stopped, threads, 100000), MPA_ERROR_STOPPED);
        // Holds on four threads too: after the consumer has said stop, it is not called for blocks
        // that are already decoded.
        EXPECT_EQ(stopped.calls, 2u);
        EXPECT_EQ(Samples(expected.begin(),
                          expected.begin() + static_cast<std::ptrdiff_t>(stopped.pcm.size())),
                  stopped.pcm);
        // A stop is no failure: the stream reads on from the samples delivered.
        EXPECT_EQ(mpa_position(stream) * 2, stopped.pcm.size());
        // No seek comes before this read. Joined to what the stopped read delivered, it must give
        // the whole stream, with no sample lost or repeated at the stop.
        Consumed after{{}, mpa_channels(stream)};
        EXPECT_EQ(mpa_read_all(stream, consume, &after, threads, 100000), MPA_OK);
        stopped.pcm.insert(stopped.pcm.end(), after.pcm.begin(), after.pcm.end());
        EXPECT_EQ(stopped.pcm, expected);
    }
    EXPECT_EQ(mpa_read_all(stream, nullptr, nullptr, 1, 0), MPA_ERROR_ARGUMENT);
    float pcm[2];
    EXPECT_EQ(mpa_read_all_float(
                  stream, [](void*, const float*, size_t) { return 0; }, pcm, 1, 0),
              MPA_ERROR_ARGUMENT);
    mpa_close(stream);
}

// A program built against another version's header: a larger struct's fields beyond the
// library's are left alone and read as unknown, a struct_size below the first version's is
// refused, and fields are written only as far as the caller's struct_size reaches.
TEST(LibraryCApi, StructsCarryTheirSize)
{
    const Bytes bytes = read_file(vector_path("conformance/l2-fl10.bit"));
    // The known struct comes first, so a pointer to it is also the start of the larger one, and
    // struct_size tells the library how far the caller's memory reaches.
    struct LaterOptions {
        mpa_options known;
        int later_field;
    } later{};
    mpa_options_init(&later.known, sizeof later);
    EXPECT_EQ(later.known.struct_size, sizeof later);
    EXPECT_EQ(later.known.gapless, 1);
    // Set after the init call and to something other than zero, to show that an unknown field with
    // a value does not make the open fail.
    later.later_field = 12345;
    later.known.addon = MPA_ADDON_PATH;
    mpa_stream* stream = nullptr;
    ASSERT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &later.known, &stream), MPA_OK);

    struct LaterFacts {
        mpa_facts known;
        int later_field;
    } facts{};
    facts.known.struct_size = sizeof facts;
    facts.later_field = 777;
    ASSERT_EQ(mpa_get_facts(stream, &facts.known), MPA_OK);
    // The caller's size is left as it was and not replaced by the library's own.
    EXPECT_EQ(facts.known.struct_size, sizeof facts);
    EXPECT_EQ(facts.known.layer, 2);
    EXPECT_EQ(facts.later_field, 777);

    // A program built against the first version gets its fields and nothing beyond them.
    mpa_facts first{};
    // The first version ended just before this field, so the field's offset is that version's
    // size. The 42 lies beyond it and has to survive the call.
    first.struct_size = offsetof(mpa_facts, lame_track_gain_db);
    first.lame_track_gain_db = 42;
    ASSERT_EQ(mpa_get_facts(stream, &first), MPA_OK);
    EXPECT_EQ(first.layer, 2);
    EXPECT_EQ(first.lame_track_gain_db, 42);
    mpa_facts small{};
    // One byte less than the first version is the largest size that must be refused.
    small.struct_size = offsetof(mpa_facts, lame_track_gain_db) - 1;
    EXPECT_EQ(mpa_get_facts(stream, &small), MPA_ERROR_ARGUMENT);
    // Zeroed without sized, so its struct_size is 0, which is refused as well.
    mpa_damage damage{};
    EXPECT_EQ(mpa_get_damage(stream, &damage), MPA_ERROR_ARGUMENT);
    mpa_close(stream);

    mpa_options early = c_options();
    // Room for little more than the size field itself. The message names mpa_options_init, the
    // call that sets the size properly.
    early.struct_size = sizeof(size_t);
    EXPECT_EQ(mpa_open_memory(bytes.data(), bytes.size(), &early, &stream), MPA_ERROR_ARGUMENT);
    EXPECT_NE(std::string(mpa_error_message(stream)).find("mpa_options_init"), std::string::npos);
    mpa_close(stream);
}

// Without a diagnostics function, standard error gets the lines about the stream's health
// and not the add-on's account of its own steps.
TEST(LibraryCApi, TheDefaultSinkTellsOnlyTheStreamsHealth)
{
    const mpa_options options = c_options();
    mpa_stream* stream = nullptr;
    // Capturing starts before the open, so that lines written while opening, reading or closing
    // are all in the text compared.
    testing::internal::CaptureStderr();
    ASSERT_EQ(mpa_open_file(vector_path("streams/l2-nonstandard-test32-size.bit").c_str(), &options,
                            &stream),
              MPA_OK);
    read_all(stream);
    mpa_close(stream);
    // The same stream gives two lines to a diagnostics function in
    // DiagnosticLinesReachTheOptionsFunction. Here the SetInputFormat line is absent and the one
    // about the frame remains.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Frame too small for its allocation: 6330 bits needed, 6144 held\n");
}

}  // namespace
