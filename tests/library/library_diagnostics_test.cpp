// Where the library's diagnostic lines go: never to standard output, to each stream's own
// callback when it has one, and without the warm-up artefacts of a seek.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "frame_scanner.h"
#include "library_test_host.h"

using namespace mpa_host;

namespace {

// Descriptor 1 leads to a file while one lives; what reached it is then read back.
class CapturedOutput {
public:
    CapturedOutput() : file(std::tmpfile()), saved(dup(1))
    {
        std::fflush(stdout);
        dup2(fileno(file), 1);
    }
    ~CapturedOutput()
    {
        restore();
        std::fclose(file);
    }
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file);
        for (int c; (c = std::fgetc(file)) != EOF;)
            out += static_cast<char>(c);
        return out;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        saved = -1;
    }
    std::FILE* file;
    int saved;
};

// Opens, reads a little, seeks to the middle and back to the start, reads to the end; a
// damaged stream may end with an Error.
void use_whole_stream(const std::string& name, const mpeg_audio::Options& options)
{
    try {
        auto stream = mpeg_audio::Stream::open_file(vector_path(name), options);
        read_samples(stream, 1000);
        const std::uint64_t length = stream.facts().samples;
        stream.seek(length / 2);
        read_samples(stream, 3000);
        stream.seek(0);
        read_samples(stream);
    } catch (const mpeg_audio::Error&) {
    }
}

TEST(LibraryDiagnostics, NothingReachesStandardOutput)
{
    // Reservoir use (a seek's warm-up steps back), an allocation that overflows its frame, a
    // forbidden block type, a stream with junk and tags.
    for (const char* name : {"conformance/l3-compl.bit", "streams/l2-nonstandard-test32-size.bit",
                             "streams/l3-nonstandard-compl-sideinfo-blocktype.bit",
                             "streams/l3-nonstandard-id3v2-lame.bit"}) {
        SCOPED_TRACE(name);
        CapturedOutput output;
        use_whole_stream(name, library_options());
        EXPECT_EQ(output.text(), "");
    }
}

using Lines = std::vector<std::string>;

// Options whose diagnostic lines are kept in lines, each checked to come from the thread that
// uses the stream.
mpeg_audio::Options collecting_into(Lines& lines)
{
    mpeg_audio::Options options = library_options();
    options.diagnostics = [&lines, thread = std::this_thread::get_id()](std::string_view line) {
        EXPECT_EQ(std::this_thread::get_id(), thread) << line;
        lines.emplace_back(line);
    };
    return options;
}

constexpr const char* ALLOCATION_OVERFLOW = "streams/l2-nonstandard-test32-size.bit";
constexpr const char* FORBIDDEN_BLOCK_TYPE = "streams/l3-nonstandard-compl-sideinfo-blocktype.bit";

// The frame reader's note of the frame cut by the end of the input.
constexpr const char* CUT_LAST_FRAME =
    "the input ends inside a frame, 169 bytes short: the frame at 5.184 s (byte 41472) is left out";

// Read on two threads at once, each stream's lines reach its own callback, whole and without
// their newline, and are what mpadec says of that input.
TEST(LibraryDiagnostics, EachStreamsLinesReachItsOwnCallback)
{
    Lines overflow_lines;
    Lines block_type_lines;
    CapturedOutput output;
    const auto read_whole = [](const char* name, Lines& lines) {
        auto stream = mpeg_audio::Stream::open_file(vector_path(name), collecting_into(lines));
        read_samples(stream);
    };
    std::thread overflow(read_whole, ALLOCATION_OVERFLOW, std::ref(overflow_lines));
    std::thread block_type(read_whole, FORBIDDEN_BLOCK_TYPE, std::ref(block_type_lines));
    overflow.join();
    block_type.join();
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(overflow_lines,
              (Lines{"AudioDecoder::SetInputFormat: channels 2, bitrate 128000, framerate 24000",
                     "Frame too small for its allocation: 6330 bits needed, 6144 held"}));
    EXPECT_EQ(block_type_lines,
              (Lines{"AudioDecoder::SetInputFormat: channels 1, bitrate 64000, framerate 48000",
                     "Blocktype == 0 and window-switching == 1 not allowed.",
                     "Can't step back 478!", "Can't step back 471!", CUT_LAST_FRAME}));
}

struct SeekCase {
    const char* name;
    std::uint64_t sample_frame;
    Lines after_seek;  // what a seek there and reading on to the end says
};

// A seek's warm-up neither announces the format again nor refuses the back-steps of the frames
// it decodes only to fill its reservoir; what the frames from there on say of their damage
// still comes.
TEST(LibraryDiagnostics, ASeekSaysOnlyWhatTheStreamFromThereSays)
{
    const SeekCase cases[] = {
        {"conformance/l3-compl.bit", 5000, {CUT_LAST_FRAME}},
        {"conformance/l3-compl.bit", 100000, {CUT_LAST_FRAME}},
        {"conformance/l3-compl.bit", 240000, {CUT_LAST_FRAME}},
        {ALLOCATION_OVERFLOW,
         4 * 1152,
         {"Frame too small for its allocation: 6330 bits needed, 6144 held"}},
        {ALLOCATION_OVERFLOW, 20 * 1152, {}},
        {FORBIDDEN_BLOCK_TYPE,
         1000,
         {"Blocktype == 0 and window-switching == 1 not allowed.", "Can't step back 478!",
          "Can't step back 471!", CUT_LAST_FRAME}},
    };
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.sample_frame);
        Lines lines;
        auto stream = mpeg_audio::Stream::open_file(vector_path(c.name), collecting_into(lines));
        lines.clear();
        stream.seek(c.sample_frame);
        read_samples(stream);
        EXPECT_EQ(lines, c.after_seek);
    }
}

struct DetailedLine {
    std::string line;
    mpeg_audio::DiagnosticSource source;
    std::optional<std::uint64_t> frame;
    double seconds = 0;

    bool operator==(const DetailedLine&) const = default;
};

void PrintTo(const DetailedLine& line, std::ostream* out)
{
    *out << line.line << " (frame " << (line.frame ? std::to_string(*line.frame) : "none") << ", "
         << line.seconds << " s)";
}

// Each line tells who wrote it and the frame the decoder was decoding, counted from the start
// of the stream also after a seek; the damaged frames, each once, and the one left out are
// counted where the first lies.
TEST(LibraryDiagnostics, DetailedLinesTellTheirFrameAndTheDamageIsCounted)
{
    using mpeg_audio::DiagnosticSource;
    const std::vector<DetailedLine> damage_lines = {
        {"Blocktype == 0 and window-switching == 1 not allowed.", DiagnosticSource::decoder, 81,
         1.944},
        {"Can't step back 478!", DiagnosticSource::decoder, 82, 1.968},
        {"Can't step back 471!", DiagnosticSource::decoder, 83, 1.992},
        {CUT_LAST_FRAME, DiagnosticSource::reader, std::nullopt, 0},
    };
    for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{60 * 1152}}) {
        SCOPED_TRACE(testing::Message() << "from sample " << start);
        std::vector<DetailedLine> lines;
        mpeg_audio::Options options = library_options();
        options.detailed_diagnostics = [&lines](const mpeg_audio::Diagnostic& diagnostic) {
            const auto& frame = diagnostic.frame;
            lines.push_back({std::string(diagnostic.line), diagnostic.source,
                             frame ? std::optional(frame->frame) : std::nullopt,
                             frame ? frame->seconds : 0});
        };
        auto stream = mpeg_audio::Stream::open_file(vector_path(FORBIDDEN_BLOCK_TYPE), options);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].frame, 0u) << lines[0].line;
        lines.clear();
        if (start > 0)
            stream.seek(start);
        read_samples(stream);
        EXPECT_EQ(lines, damage_lines);
        const mpeg_audio::Damage damage = stream.damage();
        // The cut last frame is said, and is no damage.
        EXPECT_EQ(damage.frames, 3u);
        EXPECT_EQ(damage.first_seconds, 1.944);
        EXPECT_EQ(damage.first_byte_offset, 15552u);
    }
}

// A frame the decoder writes three damage lines about (big_values too large in both channels of
// its first granule, and its Huffman data then overrunning) is one damaged frame.
TEST(LibraryDiagnostics, AFrameWithSeveralDamageLinesCountsOnce)
{
    Bytes stream = read_file(vector_path("long/music_128k.mp3"));
    MemorySource source(stream);
    FrameScanner frames(source);
    std::uint64_t offset = 0;
    for (int i = 0; i <= 100; i++)
        offset = frames.next()->offset;
    // big_values, 9 bits after part2_3_length, in granule 0 of each channel of an unprotected
    // MPEG-1 stereo frame's side information (20 bits of shared fields, 59 a channel).
    const auto set_bits = [&](std::size_t bit, int count) {
        for (int k = 0; k < count; k++, bit++)
            stream[offset + 4 + bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    };
    set_bits(20 + 12, 9);
    set_bits(20 + 59 + 12, 9);
    std::vector<std::optional<std::uint64_t>> line_frames;
    mpeg_audio::Options options = library_options();
    options.detailed_diagnostics = [&](const mpeg_audio::Diagnostic& diagnostic) {
        if (diagnostic.frame && diagnostic.frame->frame == 100)
            line_frames.push_back(diagnostic.frame->frame);
    };
    auto decoded = mpeg_audio::Stream::open_memory(stream, options);
    read_samples(decoded);
    EXPECT_EQ(line_frames.size(), 3u);
    EXPECT_EQ(decoded.damage().frames, 1u);
}

// An add-on image without the factories that take a diagnostic sink, options and an event
// sink, which an earlier version built: refused in words, never called through a missing
// factory.
TEST(LibraryDiagnostics, AnAddOnWithoutTheNewerFactoriesIsRefused)
{
    for (const bool crc : {true, false}) {
        SCOPED_TRACE(crc);
        mpeg_audio::Options options = library_options();
        options.addon = MPA_OLD_ADDON;
        options.crc = crc;
        try {
            auto stream =
                mpeg_audio::Stream::open_file(vector_path("conformance/l1-fl2.bit"), options);
            read_samples(stream);
            FAIL() << "the old add-on image was taken";
        } catch (const mpeg_audio::Error& error) {
            const std::string lacking = "lacks instantiate_mpeg2_audio_decoder_with_events";
            EXPECT_NE(std::string(error.what()).find(lacking), std::string::npos) << error.what();
        }
    }
}

}  // namespace
