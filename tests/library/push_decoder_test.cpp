// The push decoder gives exactly what a Stream read once from the front gives (samples,
// diagnostic lines, damage, facts, the failure at the end), however the input is cut into the
// pieces it is fed; and its PCM comes out while the input is still arriving.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "library_test_host.h"
#include "pipeline_test_host.h"
#include "mpeg_audio.h"

using namespace mpa_host;

namespace {

using mpeg_audio::Decoder;
using mpeg_audio::SampleType;
using mpeg_audio::Stream;

// A diagnostic line kept as its own copy, so that two recordings can be compared once both decodes
// are over. The defaulted comparison takes in all four members: the same text told at another
// frame or byte offset counts as a difference.
struct Line {
    std::string text;
    mpeg_audio::DiagnosticSource source;
    std::optional<std::uint64_t> frame;
    // Stays 0 for a line told without a frame; the empty optional above tells that case from a
    // frame that really starts at byte 0.
    std::uint64_t byte_offset = 0;

    bool operator==(const Line&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison of lines fails. It prints
// the text alone, so two lines that differ only in source, frame or offset look alike in the
// failure message.
void PrintTo(const Line& line, std::ostream* out)
{
    *out << line.text;
}

// What a decode gives: its samples, lines, failure, damage and lengths.
template <typename Sample>
struct Decoded {
    std::vector<Sample> samples;
    std::vector<Line> lines;
    // Empty when the decode ended without an exception. Samples and lines gathered before a
    // failure stay, so they are compared as well.
    std::string error;
    std::uint64_t damaged = 0;
    std::uint64_t first_damage_offset = 0;
    std::uint64_t frames = 0;
    std::uint64_t length = 0;
    std::size_t tags = 0;
    // This and the zeros above are what remains when note_end is not reached, as for an input
    // without audio. Both ways of decoding start from the same values, so such a pair still
    // compares equal.
    bool estimated = true;
};

template <typename Sample>
constexpr SampleType sample_type =
    std::is_same_v<Sample, float> ? SampleType::float32 : SampleType::int16;

// The callback holds a reference to lines, so the vector must outlive the Stream or Decoder that
// is given these options. The callers therefore declare it, or the Decoded that holds it, first.
mpeg_audio::Options recording(std::vector<Line>& lines, bool gapless, SampleType samples)
{
    mpeg_audio::Options options = library_options(gapless, samples);
    options.detailed_diagnostics = [&lines](const mpeg_audio::Diagnostic& told) {
        lines.push_back({std::string(told.line), told.source,
                         told.frame ? std::optional(told.frame->frame) : std::nullopt,
                         told.frame ? told.frame->byte_offset : 0});
    };
    return options;
}

// Serves both Stream and Decoder, which offer damage() and facts() alike. Called after the last
// read, so that both sides are compared at the end of their input.
template <typename Sample, typename Source>
void note_end(Decoded<Sample>& decoded, Source& source)
{
    const mpeg_audio::Damage damage = source.damage();
    decoded.damaged = damage.frames;
    decoded.first_damage_offset = damage.first_byte_offset;
    const mpeg_audio::Facts& facts = source.facts();
    decoded.frames = facts.frames;
    decoded.length = facts.samples;
    decoded.tags = facts.tags.size();
    decoded.estimated = facts.estimated;
}

// Through a Stream over a read function without seeking, in reads of 4096 samples.
template <typename Sample>
Decoded<Sample> pulled(const Bytes& input, bool gapless)
{
    Decoded<Sample> decoded;
    std::size_t offset = 0;
    auto read = [&](std::span<std::uint8_t> into) {
        // At the end of the input the difference is 0, so the function copies nothing and returns
        // 0.
        const std::size_t count = std::min(into.size(), input.size() - offset);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        offset += count;
        return count;
    };
    // Optional so that a failure in opening can be told from one in reading: the first leaves it
    // empty and note_end is skipped, the second leaves the stream there to ask for its damage and
    // facts.
    std::optional<Stream> stream;
    try {
        stream.emplace(Stream::open_callback(
            read, {}, recording(decoded.lines, gapless, sample_type<Sample>)));
        // Rounded down to whole sample frames: with one or two channels the remainder is 0 and the
        // block keeps its 4096 samples.
        std::vector<Sample> block(4096 - 4096 % static_cast<std::size_t>(stream->channels()));
        read_samples_into(*stream, decoded.samples, block, SIZE_MAX);
    } catch (const mpeg_audio::Error& error) {
        decoded.error = error.what();
    }
    if (stream)
        note_end(decoded, *stream);
    return decoded;
}

// Through a Decoder fed the input in pieces of random sizes (most small, some of a few
// thousand bytes, one byte at a time where max_piece is 1), read in reads of random sizes
// after each piece.
template <typename Sample>
Decoded<Sample> pushed(const Bytes& input, bool gapless, std::uint32_t seed,
                       std::size_t max_piece = 4096)
{
    Decoded<Sample> decoded;
    // One generator draws both the piece sizes and the read sizes, so the seed alone fixes the
    // whole pattern of feeds and reads for a given input in one build.
    std::mt19937 random(seed);
    Decoder decoder(recording(decoded.lines, gapless, sample_type<Sample>));
    std::vector<Sample> block(3000);
    // Reads until a read gives nothing, which before the flush means that the decoder needs more
    // input, and after it that all has been read.
    const auto drain = [&] {
        for (;;) {
            // channels() can be 0 while the format is not known; 2 is then assumed, because a read
            // with room for less than one sample frame is an error once the stream turns out to be
            // stereo.
            const std::size_t channels =
                decoder.channels() > 0 ? static_cast<std::size_t>(decoder.channels()) : 2;
            // The room need not be a multiple of the channel count: 2999 samples of stereo hold
            // 1499 whole frames, so at most 2998 samples come back.
            const std::size_t room =
                std::uniform_int_distribution<std::size_t>(channels, block.size())(random);
            const std::size_t frames = decoder.read(std::span(block).first(room));
            // read() counts sample frames, not single samples. The channel count is asked for
            // again here, as the value used for the room may have been the assumed 2.
            const std::size_t got = frames * static_cast<std::size_t>(decoder.channels());
            if (got == 0)
                return;
            decoded.samples.insert(decoded.samples.end(), block.begin(),
                                   block.begin() + static_cast<std::ptrdiff_t>(got));
        }
    };
    try {
        // The offset moves on by the piece fed, which is at least 1 byte, so the loop ends. An
        // empty input skips it and goes straight to the flush.
        for (std::size_t offset = 0; offset < input.size();) {
            // About one piece in eight may be as large as max_piece, the others at most 64 bytes.
            // With max_piece 1 both limits are 1, so each feed is a single byte.
            const std::size_t limit =
                random() % 8 == 0 ? max_piece : std::min<std::size_t>(max_piece, 64);
            const std::size_t piece =
                std::min(input.size() - offset,
                         std::uniform_int_distribution<std::size_t>(1, limit)(random));
            decoder.feed(std::span(input).subspan(offset, piece));
            offset += piece;
            drain();
        }
        // Until the flush the decoder may hold back audio while it waits for what follows; a
        // second drain is needed to collect that rest.
        decoder.flush();
        drain();
    } catch (const mpeg_audio::Error& error) {
        decoded.error = error.what();
    }
    // An input without audio fails here as it did at the read.
    try {
        // After a failure that sticks, format_known() throws the stored error again. The handler
        // then checks that its text is the one already noted, and the lengths keep their defaults,
        // as they do in pulled() when opening fails.
        if (decoder.format_known())
            note_end(decoded, decoder);
    } catch (const mpeg_audio::Error& error) {
        EXPECT_EQ(error.what(), decoded.error);
    }
    return decoded;
}

// Uses EXPECT and not ASSERT throughout, so one run shows each way in which the two decodes
// differ. The samples go through same_bits with their counts as the message, which avoids printing
// whole vectors.
template <typename Sample>
void expect_same(const Decoded<Sample>& got, const Decoded<Sample>& expected)
{
    EXPECT_TRUE(same_bits(got.samples, expected.samples))
        << got.samples.size() << " samples where the stream gives " << expected.samples.size();
    EXPECT_EQ(got.lines, expected.lines);
    EXPECT_EQ(got.error, expected.error);
    EXPECT_EQ(got.damaged, expected.damaged);
    EXPECT_EQ(got.first_damage_offset, expected.first_damage_offset);
    EXPECT_EQ(got.frames, expected.frames);
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.tags, expected.tags);
    EXPECT_EQ(got.estimated, expected.estimated);
}

// Runs when the tests are registered, before the first of them starts. A .bit or .mp3 file put
// into one of these folders becomes a test without a change here; a missing folder makes the
// directory iterator throw.
std::vector<std::string> stream_files()
{
    std::vector<std::string> files;
    for (const char* folder : {"conformance", "streams", "generated", "intensity", "long"})
        for (const auto& entry : std::filesystem::directory_iterator(vector_path(folder))) {
            const std::string extension = entry.path().extension();
            if (extension == ".bit" || extension == ".mp3")
                files.push_back(std::string(folder) + "/" + entry.path().filename().string());
        }
    // The order in which a directory is listed is unspecified; sorting keeps the order of the
    // tests the same on different machines.
    std::sort(files.begin(), files.end());
    return files;
}

class PushedStream : public testing::TestWithParam<std::string> {};

TEST_P(PushedStream, GivesWhatAStreamReadOnceGivesWhereverTheInputIsCut)
{
    const Bytes input = read_file(vector_path(GetParam()));
    // Gives each file cuts of its own that repeat from run to run in the same build. The hash may
    // differ between standard libraries, so a seed from one platform need not bring back the same
    // cuts on another.
    const auto seed = static_cast<std::uint32_t>(std::hash<std::string>()(GetParam()));
    for (const bool gapless : {true, false}) {
        SCOPED_TRACE(gapless ? "gapless" : "every sample");
        expect_same(pushed<std::int16_t>(input, gapless, seed),
                    pulled<std::int16_t>(input, gapless));
    }
    SCOPED_TRACE("float");
    // The next seed cuts the input differently from the 16-bit runs; if the addition passes the
    // largest value, it wraps to 0.
    expect_same(pushed<float>(input, true, seed + 1), pulled<float>(input, true));
}

INSTANTIATE_TEST_SUITE_P(Vectors, PushedStream, testing::ValuesIn(stream_files()),
                         [](const testing::TestParamInfo<std::string>& test) {
                             std::string name = test.param;
                             // Taken by reference so that the name itself changes. The cast to
                             // unsigned char is needed because isalnum is undefined for negative
                             // values, which a plain char may hold.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Goes through a string_view, so the terminating zero of a literal is left out: "TIT2" gives four
// bytes.
Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// An ID3v2.3 tag of one title frame, an ID3v1 tag and an APE tag's footer-only form are what
// players meet; the scanner skips each wherever it lies.
Bytes id3v2_tag()
{
    // The frame's size field holds 6: one byte for the text encoding (0) and the five letters of
    // the title. The two zeros after the size are the flags. The whole frame is 4 + 7 + 5 = 16
    // bytes.
    Bytes frame = concat({bytes_of("TIT2"), {0, 0, 0, 6, 0, 0, 0}, bytes_of("Title")});
    // The tag's size leaves out its own 10-byte header: 16 bytes of frame and 100 of padding give
    // 116. The field stores 7 bits per byte, so with only its last byte filled in, frame and
    // padding together must stay below 128.
    Bytes tag = concat({bytes_of("ID3"),
                        {3, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(frame.size() + 100)},
                        frame});
    tag.resize(tag.size() + 100, 0);  // padding
    return tag;
}

Bytes id3v1_tag()
{
    // An ID3v1 tag is exactly 128 bytes and starts with TAG; the title follows at once, and the
    // fields not filled in stay zero.
    Bytes tag(128, 0);
    const std::string_view text = "TAGTitle";
    std::copy(text.begin(), text.end(), tag.begin());
    return tag;
}

// The stream with count bytes overwritten at random places past its first frames.
Bytes damaged(Bytes stream, int count, std::uint32_t seed)
{
    // The stream must be longer than 2000 bytes, or the range of places below is not valid.
    std::mt19937 random(seed);
    // The new value is drawn before the place, since the right side of an assignment is evaluated
    // first; this keeps the damage the same for a given seed. A place can come up twice and a byte
    // can get its old value back, so count is the most that changes.
    for (int i = 0; i < count; ++i)
        stream[std::uniform_int_distribution<std::size_t>(2000, stream.size() - 1)(random)] =
            static_cast<std::uint8_t>(random());
    return stream;
}

// The place must not lie past the end of the stream. An empty stream with place 0 gives junk
// alone. The fixed seed makes the junk the same on each call.
Bytes with_junk(Bytes stream, std::size_t at, std::size_t size)
{
    std::mt19937 random(7);
    Bytes junk(size);
    // Clearing the top bit leaves values from 0 to 0x7F, so 0xFF, the first byte of a frame's sync
    // word, cannot occur.
    for (auto& byte : junk)
        byte = static_cast<std::uint8_t>(random() & 0x7F);  // no sync byte
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
    return stream;
}

// The input is made by a function and not stored, so the vectors are read only when the test runs
// and not while tests are being registered. The lambdas in the table capture nothing, which lets
// them convert to this pointer.
struct MadeCase {
    const char* name;
    Bytes (*make)();
};

const MadeCase made_cases[] = {
    {"TagsAroundALongStream",
     [] {
         return concat({id3v2_tag(), read_file(vector_path("long/MIPSTest.mp3")), id3v1_tag()});
     }},
    {"TagsBetweenFrames",
     [] {
         // The stream is split at the end of its twentieth frame, so the tag lies between two
         // whole frames and cuts none.
         const Bytes stream = read_file(vector_path("generated/shine-44100-mono.mp3"));
         const Bytes front = first_frames(stream, 20);
         return concat(
             {front, id3v2_tag(),
              Bytes(stream.begin() + static_cast<std::ptrdiff_t>(front.size()), stream.end())});
     }},
    {"LameTaggedWithTags",
     [] {
         return concat({id3v2_tag(),
                        read_file(vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit")),
                        id3v1_tag()});
     }},
    {"DamagedLayerIII",
     [] { return damaged(read_file(vector_path("conformance/l3-compl.bit")), 40, 1); }},
    {"DamagedLayerII",
     [] { return damaged(read_file(vector_path("conformance/l2-fl11.bit")), 40, 2); }},
    {"DamagedLayerI",
     [] { return damaged(read_file(vector_path("conformance/l1-fl1.bit")), 40, 3); }},
    {"JunkInTheMiddle",
     [] { return with_junk(read_file(vector_path("conformance/l3-si.bit")), 9000, 3000); }},
    {"JunkBeforeTheFirstFrame",
     [] { return with_junk(read_file(vector_path("conformance/l2-fl10.bit")), 0, 5000); }},
    {"CutInsideTheLastFrame",
     [] {
         Bytes stream = read_file(vector_path("generated/shine-32000-stereo.mp3"));
         stream.resize(stream.size() - 200);
         return stream;
     }},
    {"LayerChange",
     [] {
         return concat({read_file(vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit")),
                        read_file(vector_path("conformance/l2-fl11.bit"))});
     }},
    {"FormatChange",
     [] {
         return concat({read_file(vector_path("generated/shine-44100-mono.mp3")),
                        read_file(vector_path("generated/shine-48000-stereo.mp3"))});
     }},
    {"NothingButJunk", [] { return with_junk({}, 0, 20000); }},
    {"Empty", [] { return Bytes(); }},
};

class MadeStream : public testing::TestWithParam<MadeCase> {};

TEST_P(MadeStream, GivesWhatAStreamReadOnceGivesWhereverTheInputIsCut)
{
    const Bytes input = GetParam().make();
    for (const bool gapless : {true, false}) {
        SCOPED_TRACE(gapless ? "gapless" : "every sample");
        // Three seeds cut the same input in three ways, since a mistake may show only when a cut
        // falls at a certain byte.
        for (const std::uint32_t seed : {1u, 2u, 3u})
            expect_same(pushed<std::int16_t>(input, gapless, seed),
                        pulled<std::int16_t>(input, gapless));
    }
    SCOPED_TRACE("float");
    expect_same(pushed<float>(input, true, 4), pulled<float>(input, true));
}

INSTANTIATE_TEST_SUITE_P(Inputs, MadeStream, testing::ValuesIn(made_cases),
                         [](const testing::TestParamInfo<MadeCase>& test) {
                             return std::string(test.param.name);
                         });

TEST(PushedBytes, OneByteAtATimeGivesWhatAStreamGives)
{
    for (const char* name :
         {"streams/l3-nonstandard-id3v2-lame.bit", "conformance/l1-fl8.bit",
          "streams/ILL4_wrong_length1.bit", "streams/l3-nonstandard-apetag.bit"}) {
        SCOPED_TRACE(name);
        const Bytes input = read_file(vector_path(name));
        // The last argument holds each piece to one byte, so that a cut falls at each place in the
        // input, in tags and headers too. The seed then still varies the sizes of the reads.
        expect_same(pushed<std::int16_t>(input, true, 5, 1), pulled<std::int16_t>(input, true));
    }
}

// Fed a frame at a time, as a live stream arrives, a stream without a LAME tag gives its first
// PCM once its first six frames are whole (the sync check and the cutting into chunks read
// that far ahead), and then a frame's PCM for each frame after.
TEST(PushedBytes, PcmComesOutWhileTheInputArrives)
{
    // The test feeds slices of frame_bytes, so it suits only streams that begin with a frame and
    // whose frames all have the same length.
    const struct {
        const char* stream;
        int frame_bytes;
        int samples_per_frame;
        int channels;
    } cases[] = {
        {"generated/shine-8000-mono.mp3", 288, 576, 1},
        {"conformance/l2-fl10.bit", 864, 1152, 2},
    };
    constexpr int LOOK_AHEAD_FRAMES = 6;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stream);
        const Bytes input = read_file(vector_path(c.stream));
        // Not gapless, so that samples trimmed from the start do not lower the count that is
        // checked.
        Decoder decoder(library_options(false));
        std::vector<std::int16_t> block(8192);
        std::uint64_t out = 0;
        // Counts the frames fed so far, this one included. A part of a frame left at the end of
        // the input is not fed.
        for (std::size_t frames = 1; frames * c.frame_bytes <= input.size(); ++frames) {
            decoder.feed(std::span(input).subspan((frames - 1) * c.frame_bytes, c.frame_bytes));
            // read() gives samples per channel, so the sum compares directly with
            // samples_per_frame, for stereo too.
            while (const std::size_t got = decoder.read(block))
                out += got;
            // Signed, as the bound is negative at first: after one frame of the mono stream it is
            // -5 * 576 = -2880, which no output at all meets. After six frames it is 0, and after
            // seven 576. It is a lower bound; PCM that comes sooner also passes.
            const auto whole_before = static_cast<std::int64_t>(frames) - LOOK_AHEAD_FRAMES;
            EXPECT_GE(static_cast<std::int64_t>(out), whole_before * c.samples_per_frame)
                << "after " << frames << " frames fed";
        }
    }
}

TEST(PushedBytes, AResetStartsAnewOnTheBytesFedNext)
{
    const Bytes stream = read_file(vector_path("conformance/l3-si.bit"));
    const Bytes tail = Bytes(stream.begin() + 10000, stream.end());  // inside a frame
    std::vector<Line> lines;
    Decoder decoder(recording(lines, true, SampleType::int16));
    decoder.feed(std::span(stream).first(7000));
    std::vector<std::int16_t> block(4096);
    // Makes sure that decoding is under way, so that the reset has something to drop.
    ASSERT_GT(decoder.read(block), 0u);
    decoder.reset();
    EXPECT_EQ(decoder.position(), 0u);
    EXPECT_FALSE(decoder.format_known());
    // The lines told before the reset have to go before the tail is fed, or they would be compared
    // with those of a stream that saw the tail alone.
    lines.clear();
    decoder.feed(tail);
    decoder.flush();
    std::vector<std::int16_t> after;
    while (const std::size_t got =
               decoder.read(block) * static_cast<std::size_t>(decoder.channels()))
        after.insert(after.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    // The measure is a Stream that sees only the tail: a trace of the first 7000 bytes left after
    // the reset would show in the samples or the lines.
    const Decoded<std::int16_t> alone = pulled<std::int16_t>(tail, true);
    EXPECT_TRUE(same_bits(after, alone.samples));
    EXPECT_EQ(lines, alone.lines);
}

// Decoders on threads of their own, and one that a second thread goes on with part-way (a
// media framework may move a stream to another thread), decode as one alone.
TEST(PushedBytes, DecodersOnThreadsGiveWhatOneAloneGives)
{
    const Bytes input = read_file(vector_path("conformance/l3-compl.bit"));
    const Decoded<std::int16_t> alone = pushed<std::int16_t>(input, true, 9);
    // Sized before the threads start: each writes to an element of its own through a reference,
    // which growth of the vector would break.
    std::vector<Decoded<std::int16_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&] { result = pushed<std::int16_t>(input, true, 9); });
    // The results may be read only after the joins, and a thread still joinable when it is
    // destroyed would end the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        expect_same(result, alone);

    Decoder decoder(library_options());
    std::vector<std::int16_t> samples;
    // On the last piece the flush comes before the reads, so that they also give what the decoder
    // had held back.
    const auto feed_and_read = [&](std::span<const std::uint8_t> bytes, bool last) {
        decoder.feed(bytes);
        if (last)
            decoder.flush();
        std::vector<std::int16_t> block(4096);
        while (const std::size_t got =
                   decoder.read(block) * static_cast<std::size_t>(decoder.channels()))
            samples.insert(samples.end(), block.begin(),
                           block.begin() + static_cast<std::ptrdiff_t>(got));
    };
    // Each thread is joined before the next begins, so the decoder changes hands but is not used
    // by two threads at once. The second half starts where the first ends, also for an odd size.
    std::thread([&] { feed_and_read(std::span(input).first(input.size() / 2), false); }).join();
    std::thread([&] { feed_and_read(std::span(input).subspan(input.size() / 2), true); }).join();
    EXPECT_TRUE(same_bits(samples, alone.samples));
}

TEST(PushedBytes, ADecoderDroppedPartWayUnwindsItsDecodeSilently)
{
    const Bytes stream = read_file(vector_path("conformance/l3-compl.bit"));
    std::vector<Line> lines;
    {
        // The inner scope destroys the decoder before the check below, while lines, which its
        // callback writes to, is still alive.
        Decoder decoder(recording(lines, true, SampleType::int16));
        decoder.feed(std::span(stream).first(stream.size() / 2));
        std::vector<std::int16_t> block(4096);
        ASSERT_GT(decoder.read(block), 0u);
        // Emptied last, so that what is found afterwards can only have been told during the
        // destruction.
        lines.clear();
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(lines.empty()) << lines.front().text;
}

TEST(PushedBytes, MisuseAndFailuresGetErrors)
{
    const Bytes stream = read_file(vector_path("conformance/l2-fl10.bit"));
    Decoder decoder(library_options());
    decoder.feed(stream);
    std::vector<std::int16_t> one_sample(1);
    // One sample of room cannot hold a stereo frame of two. Neither this misuse nor the next
    // spoils the decoder: the flush after them must still succeed.
    EXPECT_THROW(decoder.read(std::span(one_sample)), mpeg_audio::Error) << "stereo";
    std::vector<float> floats(4096);
    EXPECT_THROW(decoder.read(std::span(floats)), mpeg_audio::Error) << "opened for 16 bits";
    decoder.flush();
    EXPECT_THROW(decoder.feed(stream), mpeg_audio::Error) << "fed after the flush";

    // A failure sticks until a reset.
    Decoder junk(library_options());
    EXPECT_THROW(junk.facts(), mpeg_audio::Error) << "no format known yet";
    junk.feed(with_junk({}, 0, 5000));
    std::vector<std::int16_t> block(4096);
    // Junk alone is not yet a failure, because audio may still follow. Only the flush settles that
    // none will, and the same read then throws.
    EXPECT_EQ(junk.read(block), 0u) << "more may come";
    junk.flush();
    EXPECT_THROW(junk.read(block), mpeg_audio::Error);
    EXPECT_THROW(junk.read(block), mpeg_audio::Error);
    // pushed() relies on this: after a failure, even asking whether the format is known throws.
    EXPECT_THROW(junk.format_known(), mpeg_audio::Error);
    // Clears the failure and the flush too, since a feed after a flush would otherwise be refused.
    junk.reset();
    junk.feed(stream);
    junk.flush();
    EXPECT_GT(junk.read(block), 0u);
}

TEST(PushedBytesFromC, GiveWhatTheCppDecoderGives)
{
    const Bytes input = read_file(vector_path("streams/l3-nonstandard-id3v2-lame.bit"));
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    options.diagnostics = [](void*, const mpa_diagnostic*) {};
    mpa_decoder* decoder = nullptr;
    ASSERT_EQ(mpa_decoder_open(&options, &decoder), MPA_OK);
    // Start at -1, so that the 0 reported before the first feed can be told from a value left
    // untouched.
    int rate = -1, channels = -1;
    ASSERT_EQ(mpa_decoder_get_format(decoder, &rate, &channels), MPA_OK);
    EXPECT_EQ(rate, 0) << "nothing fed yet";
    mpa_facts facts{};
    facts.struct_size = sizeof facts;
    // Asking for facts too soon gives an error and a message, but the decoder can still be fed
    // afterwards.
    EXPECT_EQ(mpa_decoder_get_facts(decoder, &facts), MPA_ERROR_ARGUMENT);
    EXPECT_NE(std::string(mpa_decoder_error_message(decoder)), "");
    Samples samples;
    // Room for 1152 samples in each of two channels. The C read takes its room and gives its count
    // per channel, hence 1152 in the calls and the multiplication when samples are copied.
    std::int16_t block[2 * 1152];
    // An ASSERT in here leaves only the lambda, not the test. A read that fails ends the loop
    // without a report; the comparison of samples further down then shows the loss.
    const auto read_all_ready = [&] {
        std::size_t got = 0;
        while (mpa_decoder_read(decoder, block, 1152, &got) == MPA_OK && got > 0) {
            ASSERT_EQ(mpa_decoder_get_format(decoder, &rate, &channels), MPA_OK);
            samples.insert(samples.end(), block, block + got * static_cast<std::size_t>(channels));
        }
    };
    // The last piece is what remains, which may be less than 777 bytes.
    for (std::size_t offset = 0; offset < input.size(); offset += 777) {
        ASSERT_EQ(mpa_decoder_feed(decoder, input.data() + offset,
                                   std::min<std::size_t>(777, input.size() - offset)),
                  MPA_OK);
        read_all_ready();
    }
    ASSERT_EQ(mpa_decoder_flush(decoder), MPA_OK);
    read_all_ready();
    ASSERT_EQ(mpa_decoder_get_facts(decoder, &facts), MPA_OK);
    mpa_tag tag{};
    tag.struct_size = sizeof tag;
    ASSERT_EQ(mpa_decoder_get_tag(decoder, 0, &tag), MPA_OK);
    // Only the start of the text is compared, so the check does not depend on what follows it.
    EXPECT_EQ(std::string(tag.kind).substr(0, 5), "ID3v2");
    // Tags count from 0, so tag_count is the first index past the end.
    EXPECT_EQ(mpa_decoder_get_tag(decoder, facts.tag_count, &tag), MPA_ERROR_ARGUMENT);
    mpa_change change{};
    change.struct_size = sizeof change;
    // A change that did not occur is no error: the call succeeds and found says 0.
    EXPECT_EQ(mpa_decoder_get_change(decoder, MPA_LAYER_CHANGE, &change), MPA_OK);
    EXPECT_EQ(change.found, 0);
    mpa_damage damage{};
    damage.struct_size = sizeof damage;
    EXPECT_EQ(mpa_decoder_get_damage(decoder, &damage), MPA_OK);
    // The position counts per channel: 2304 samples of stereo stand for position 1152.
    EXPECT_EQ(mpa_decoder_position(decoder), samples.size() / static_cast<std::size_t>(channels));

    const Decoded<std::int16_t> expected = pulled<std::int16_t>(input, true);
    EXPECT_TRUE(same_bits(samples, expected.samples));
    EXPECT_EQ(facts.samples, expected.length);
    EXPECT_EQ(facts.estimated, 0);
    EXPECT_EQ(damage.frames, expected.damaged);
    EXPECT_EQ(mpa_decoder_feed(decoder, input.data(), 1), MPA_ERROR_ARGUMENT) << "after the flush";
    mpa_decoder_close(decoder);

    std::size_t got = 0;
    EXPECT_EQ(mpa_decoder_open(&options, nullptr), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(mpa_decoder_feed(nullptr, input.data(), 1), MPA_ERROR_ARGUMENT);
    EXPECT_EQ(mpa_decoder_read(nullptr, block, 1152, &got), MPA_ERROR_ARGUMENT);
    // Open refuses this value but still hands out a decoder, which carries the error message,
    // refuses other calls and has to be closed. The earlier decoder is closed by now, so
    // overwriting the pointer loses nothing.
    options.samples = 7;
    EXPECT_EQ(mpa_decoder_open(&options, &decoder), MPA_ERROR_ARGUMENT);
    EXPECT_NE(std::string(mpa_decoder_error_message(decoder)), "");
    EXPECT_EQ(mpa_decoder_flush(decoder), MPA_ERROR_ARGUMENT);
    mpa_decoder_close(decoder);
}

// A diagnostics callback that calls back into its decoder is refused, as a stream's is.
TEST(PushedBytesFromC, ACallFromInsideACallbackIsRefused)
{
    // Has to outlive the decoder, whose callback reaches it through the context pointer. Open
    // writes the handle straight into it, so the callback can use it while the decode runs.
    struct Context {
        mpa_decoder* decoder = nullptr;
        std::vector<mpa_status> statuses;
    } context;
    mpa_options options;
    mpa_options_init(&options, sizeof options);
    options.addon = MPA_ADDON_PATH;
    options.diagnostics_context = &context;
    options.diagnostics = [](void* opaque, const mpa_diagnostic*) {
        auto& self = *static_cast<Context*>(opaque);
        std::int16_t pcm[2304];
        std::size_t got = 0;
        // The status is only recorded here and is checked once the decoder is closed.
        self.statuses.push_back(mpa_decoder_read(self.decoder, pcm, 1152, &got));
    };
    ASSERT_EQ(mpa_decoder_open(&options, &context.decoder), MPA_OK);
    const Bytes input = read_file(vector_path("conformance/l3-compl.bit"));
    ASSERT_EQ(mpa_decoder_feed(context.decoder, input.data(), input.size()), MPA_OK);
    ASSERT_EQ(mpa_decoder_flush(context.decoder), MPA_OK);
    std::int16_t pcm[2304];
    std::size_t got = 0;
    // The PCM is thrown away; the reads are there to drive the decode, and with it the callbacks.
    while (mpa_decoder_read(context.decoder, pcm, 1152, &got) == MPA_OK && got > 0) {
    }
    mpa_decoder_close(context.decoder);
    // Without this check the loop below would pass with nothing to look at if no diagnostic had
    // been told.
    ASSERT_FALSE(context.statuses.empty()) << "the stream says its format";
    for (const mpa_status status : context.statuses)
        EXPECT_EQ(status, MPA_ERROR_IN_USE);
}

}  // namespace
