// The public library reads what mpadec's data path decodes, from every kind of source, and
// tells what a stream is without decoding it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "gapless_trimmer.h"
#include "library_test_host.h"
#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

// The tests here open streams from memory, files, callbacks and a pipe, and compare what they read
// with a decode through the pipeline, with a memory stream, or with the parts of a joined stream
// read alone. Facts are checked against the samples actually read, and seeks against slices of a
// read from the start. Further tests cover failures: which message and status they carry, which
// samples come before them, and what the stream does afterwards. Callbacks capture local buffers
// and offsets by reference, so these locals are declared before the stream that uses them.
const char* const whole_streams[] = {
    "conformance/l1-fl8.bit",
    "conformance/l2-fl10.bit",
    "conformance/l3-sin1k0db.bit",  // starts mid-stream: its first frame steps back before it
    "conformance/M2L3_compl24.bit",
    "generated/shine-8000-mono.mp3",
    "streams/l3-nonstandard-id3v2.bit",
    "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
    "streams/l3-nonstandard-apetag.bit",
    "streams/l3-compl-cut.bit",
    "streams/ILL2_mono.bit",
};

// The fixture holds nothing; the parameter is the stream's path, and the test opens it anew for
// each gapless setting.
class WholeStream : public testing::TestWithParam<const char*> {};

// One set of bytes goes through both the pipeline and the library, once trimmed and once not, so
// any difference lies in the library's own handling.
TEST_P(WholeStream, ReadsWhatMpadecDecodesGaplessAndNot)
{
    const Bytes stream = read_file(vector_path(GetParam()));
    for (const bool gapless : {true, false}) {
        const PipelineResult expected = decode_through_pipeline(stream, gapless);
        // This has to stop the test, because the lines below dereference expected.format.
        ASSERT_FALSE(expected.error) << *expected.error;
        auto decoded = mpeg_audio::Stream::open_memory(stream, library_options(gapless));
        EXPECT_EQ(decoded.channels(), expected.format->channels);
        EXPECT_EQ(decoded.sample_rate(), expected.format->frame_rate);
        const Samples samples = read_samples(decoded, SIZE_MAX, 1000);
        EXPECT_EQ(samples, as_samples(expected.pcm)) << "gapless " << gapless;
        // The facts count exactly what reading gives.
        EXPECT_EQ(decoded.facts().samples * static_cast<std::size_t>(decoded.channels()),
                  samples.size());
        // A memory stream read to its end must give a count, not an estimate.
        EXPECT_FALSE(decoded.facts().estimated);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, WholeStream, testing::ValuesIn(whole_streams));

TEST(LibraryFacts, TellTheStreamWithoutDecoding)
{
    auto stream = mpeg_audio::Stream::open_file(
        vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit"), library_options());
    const mpeg_audio::Facts& facts = stream.facts();
    EXPECT_EQ(facts.mpeg_version, mpeg_audio::MpegVersion::mpeg1);
    EXPECT_EQ(facts.layer, 3);
    EXPECT_EQ(facts.sample_rate, 44100);
    EXPECT_EQ(facts.channels, 2);
    ASSERT_TRUE(facts.encoder_delay && facts.padding);
    const PipelineResult untrimmed = decode_through_pipeline(
        read_file(vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit")), false);
    // A sample frame is 4 bytes here: two channels of 16 bits.
    EXPECT_EQ(facts.untrimmed_samples, untrimmed.pcm.size() / 4);
    // The front loses 576 samples and the decoder's delay; the end loses the padding less that
    // delay, which the front has already accounted for. The delay cancels out: a padding of 1000
    // would leave 1576 samples fewer in all.
    EXPECT_EQ(facts.samples, facts.untrimmed_samples - 576 - DECODER_DELAY -
                                 static_cast<std::uint64_t>(*facts.padding - DECODER_DELAY));
    // Asking for the facts must not move the stream.
    EXPECT_EQ(stream.position(), 0u);
    ASSERT_TRUE(facts.vbr_header);
    EXPECT_EQ(facts.vbr_header->kind, mpeg_audio::VbrHeaderKind::info);
    EXPECT_EQ(facts.vbr_header->frames, 316u);
    EXPECT_FALSE(facts.format_change);

    auto tagged = mpeg_audio::Stream::open_file(vector_path("streams/l3-nonstandard-id3v2.bit"),
                                                library_options());
    ASSERT_FALSE(tagged.facts().tags.empty());
    // Only the first five letters are compared, so whatever follows them in the kind is left open.
    EXPECT_EQ(tagged.facts().tags[0].kind.substr(0, 5), "ID3v2");
    EXPECT_EQ(tagged.facts().tags[0].offset, 0u);
}

// Hands out one byte per call, and seeks when asked.
struct ByteAtATime {
    // A reference, so the bytes must outlive the source.
    const Bytes& bytes;
    // Offset of the next byte to hand out; the seek function of the test below sets it directly.
    std::size_t at = 0;
    std::size_t read(std::span<std::uint8_t> into)
    {
        // Returning 0 means the end of the stream. The comparison is >= because a seek may have
        // left the offset at or past the end.
        if (at >= bytes.size() || into.empty())
            return 0;
        into[0] = bytes[at++];
        return 1;
    }
};

// The same bytes are read three ways: from memory for the expected samples, through a callback
// with a seek function, and through one without.
TEST(LibrarySources, ACallbackOfOneByteAtATimeReadsAndSeeksAsMemoryDoes)
{
    const Bytes bytes = read_file(vector_path("streams/l3-nonstandard-id3v2.bit"));
    auto memory = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(memory);

    // Both lambdas refer to this one object, so a seek moves where the next read starts.
    ByteAtATime source{bytes};
    auto seekable = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) { return source.read(into); },
        [&](std::uint64_t offset) {
            source.at = static_cast<std::size_t>(offset);
            // The end itself is a valid offset; only one beyond it is refused.
            return offset <= bytes.size();
        },
        library_options());
    EXPECT_TRUE(seekable.can_seek());
    EXPECT_EQ(read_samples(seekable), expected);
    const auto channels = static_cast<std::ptrdiff_t>(seekable.channels());
    seekable.seek(1000);
    // Reads 100 sample frames, so the slice to match runs from frame 1000 to 1100, which in stereo
    // is values 2000 to 2200.
    const Samples after = read_samples(seekable, 100);
    EXPECT_EQ(after,
              Samples(expected.begin() + 1000 * channels, expected.begin() + 1100 * channels));

    ByteAtATime once{bytes};
    // The empty second function is what makes the stream unable to seek.
    auto unseekable = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) { return once.read(into); }, {}, library_options());
    EXPECT_FALSE(unseekable.can_seek());
    EXPECT_EQ(read_samples(unseekable), expected);
}

// A seekable source read from the start to the end gives each frame's bytes once: the reads
// take the frames the index has just scanned. Only the stream's first block is read twice,
// by the look at its first frames' CRC words.
TEST(LibrarySources, ASeekableSourceReadThroughIsReadOnce)
{
    constexpr std::size_t FIRST_BLOCK = 64 * 1024;
    for (const char* name :
         {"long/MEANDR_PHASE90.mp3", "long/music_128k.mp3", "long/MIPSTest.mp3"}) {
        const Bytes bytes = read_file(vector_path(name));
        std::size_t at = 0;
        std::size_t read = 0;
        auto stream = mpeg_audio::Stream::open_callback(
            [&](std::span<std::uint8_t> into) {
                // The seek function stores an offset before it judges it, so the position may lie
                // past the end. Without the inner min the unsigned subtraction would wrap to a
                // huge count.
                const std::size_t count =
                    std::min(into.size(), bytes.size() - std::min(at, bytes.size()));
                std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
                at += count;
                // Counts every byte handed out, repeats included, so reading a part twice shows in
                // the total.
                read += count;
                return count;
            },
            [&](std::uint64_t offset) {
                at = static_cast<std::size_t>(offset);
                return offset <= bytes.size();
            },
            library_options());
        auto memory = mpeg_audio::Stream::open_memory(bytes, library_options());
        EXPECT_EQ(read_samples(stream), read_samples(memory)) << name;
        // The stream has been read to its end by now, so the total covers opening, scanning and
        // decoding.
        EXPECT_LE(read, bytes.size() + FIRST_BLOCK) << name;
    }
}

// Without seeking the frames cannot be counted ahead, so the facts are looked at after the read,
// when they must be exact.
TEST(LibrarySources, ACallbackWithoutSeekingCountsWhatDecodesOnceReadToTheEnd)
{
    // The main data of the first frames lies before the stream: they are lost.
    const Bytes bytes = read_file(vector_path("conformance/l3-sin1k0db.bit"));
    ByteAtATime once{bytes};
    auto stream = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) { return once.read(into); }, {}, library_options());
    // This is a count of 16-bit values over both channels, which is why the facts are doubled
    // below.
    const std::size_t read = read_samples(stream).size();
    EXPECT_FALSE(stream.facts().estimated);
    EXPECT_EQ(stream.facts().samples * 2, read);
    // Counting 1152 for each frame would include the lost ones; a smaller figure shows they were
    // left out.
    EXPECT_LT(stream.facts().samples, stream.facts().frames * 1152);
    auto indexed = mpeg_audio::Stream::open_memory(bytes, library_options());
    // The count made while reading and the one made from memory have to agree.
    EXPECT_EQ(stream.facts().samples, indexed.facts().samples);
}

// A thread feeds the pipe while the test reads it through the library by its /dev/fd path, first
// trying a seek that must fail.
TEST(LibrarySources, APipeIsReadOnceAndRefusesToSeek)
{
    const Bytes bytes = read_file(vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit"));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // A pipe holds only a limited amount, so writing the whole stream from the reading thread
    // would block before the first read.
    std::thread writer([&] {
        std::size_t written = 0;
        while (written < bytes.size()) {
            // write may take fewer bytes than it is given, so the loop goes on from where it
            // stopped.
            const ssize_t step = write(ends[1], bytes.data() + written, bytes.size() - written);
            if (step <= 0)
                break;
            written += static_cast<std::size_t>(step);
        }
        // The reader sees the end only when the write end is closed; without this it would wait
        // for more.
        close(ends[1]);
    });
    {
        auto piped =
            mpeg_audio::Stream::open_file("/dev/fd/" + std::to_string(ends[0]), library_options());
        EXPECT_FALSE(piped.can_seek());
        // Before the end only the VBR header can tell the length.
        const mpeg_audio::Facts estimate = piped.facts();
        // The facts were copied, not bound to a reference, because they are compared further down
        // after the stream has been read and its own facts have become exact.
        EXPECT_TRUE(estimate.estimated);
        try {
            piped.seek(100);
            ADD_FAILURE() << "a pipe sought";
        } catch (const mpeg_audio::Error& error) {
            EXPECT_NE(std::string(error.what()).find("cannot seek"), std::string::npos);
        }
        // The refused seek must not have used up any bytes: the whole stream still comes out.
        const Samples samples = read_samples(piped);
        auto memory = mpeg_audio::Stream::open_memory(bytes, library_options());
        EXPECT_EQ(samples, read_samples(memory));
        EXPECT_EQ(estimate.samples, memory.facts().samples);
        EXPECT_FALSE(piped.facts().estimated);
        EXPECT_EQ(piped.facts().samples, memory.facts().samples);
    }
    // The writer is joined before the read end is closed, since a write to a pipe without readers
    // raises SIGPIPE.
    writer.join();
    close(ends[0]);
}

TEST(LibraryErrors, BadInputGetsAMessageAndWhatDecodedFirst)
{
    // An MPEG audio header begins with eleven set bits in a row, which a run of 0x55 never
    // contains.
    const Bytes junk(5000, 0x55);
    try {
        mpeg_audio::Stream::open_memory(junk, library_options());
        // ADD_FAILURE only records the failure and does not throw, so the catch below is reached
        // by the library's error alone.
        ADD_FAILURE() << "junk opened";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_NE(std::string(error.what()).find("no decodable MPEG audio stream"),
                  std::string::npos);
    }
    try {
        mpeg_audio::Stream::open_file(vector_path("no-such-stream.mp3"), library_options());
        ADD_FAILURE() << "a missing file opened";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot open"), std::string::npos);
    }

    // A stream whose sampling rate changes part-way: the samples before the change, then the
    // error that says where.
    const Bytes stream = read_file(vector_path("streams/l3-rate-change.bit"));
    const PipelineResult expected = decode_through_pipeline(stream);
    // Both checks stop the test: the error is dereferenced below, and without samples before it
    // the comparison would prove nothing.
    ASSERT_TRUE(expected.error);
    ASSERT_FALSE(expected.pcm.empty());
    auto decoded = mpeg_audio::Stream::open_memory(stream, library_options());
    Samples samples;
    Samples block(1000);
    try {
        // read returns sample frames, not values: in stereo the block of 1000 takes at most 500
        // frames, and 500 * 2 values are appended.
        while (const std::size_t got = decoded.read(block))
            samples.insert(samples.end(), block.begin(),
                           block.begin() + static_cast<std::ptrdiff_t>(
                                               got * static_cast<std::size_t>(decoded.channels())));
        ADD_FAILURE() << "the change of format read without an error";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_EQ(error.what(), *expected.error);
    }
    // Samples delivered by earlier reads were stored before the throw, so they can be compared
    // whole.
    EXPECT_EQ(samples, as_samples(expected.pcm));
    // The failure sticks: the read after it fails again, with the same message.
    try {
        decoded.read(block);
        ADD_FAILURE() << "the read after the failure read without an error";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_EQ(error.what(), *expected.error);
        EXPECT_EQ(error.code(), MPA_ERROR_FORMAT_CHANGE);
    }
    ASSERT_TRUE(decoded.facts().format_change);
    EXPECT_EQ(decoded.facts().format_change->message, *expected.error);
    // At 48000 Hz, 0.240 s is 11520 sample frames, or ten frames of 1152.
    EXPECT_EQ(decoded.facts().format_change->what_changes,
              "the sampling rate changes from 48000 Hz to 32000 Hz at 0.240 s (byte 960)");
}

// The threads share only the encoded bytes, which nobody writes; each opens its own stream and
// seeks to a different place.
TEST(LibraryThreads, StreamsOnThreadsOfTheirOwnReadAndSeekAsOneAlone)
{
    const Bytes bytes = read_file(vector_path("conformance/l3-compl.bit"));
    auto alone = mpeg_audio::Stream::open_memory(bytes, library_options());
    const Samples expected = read_samples(alone);
    const auto channels = static_cast<std::size_t>(alone.channels());
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<Samples> got(6);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); t++)
        threads.emplace_back([&, t] {
            auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
            // Thread 0 starts at the beginning and thread 5 at sample frame 5000.
            stream.seek(1000 * t);
            got[t] = read_samples(stream);
        });
    // The results may be read only once all threads are done.
    for (auto& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < got.size(); t++)
        EXPECT_TRUE(got[t] ==
                    Samples(expected.begin() + static_cast<std::ptrdiff_t>(1000 * t * channels),
                            expected.end()))
            << "thread " << t;
}

TEST(LibraryErrors, ABufferOfLessThanASampleFrameIsRefused)
{
    auto stream =
        mpeg_audio::Stream::open_file(vector_path("conformance/l2-fl10.bit"), library_options());
    // In mono a single value would be a whole sample frame, so the refusal below depends on two
    // channels.
    ASSERT_EQ(stream.channels(), 2);
    std::int16_t one = 0;
    EXPECT_THROW(stream.read(std::span(&one, 1)), mpeg_audio::Error);
}

// Every frame is spoilt in its side information while its header stays intact, so the stream still
// opens and the failure comes with the first read.
TEST(LibraryErrors, AStreamOfFramesThatDecodeToNothingSaysSo)
{
    // Each frame's first granule switches windows to the forbidden block type 0: 18 bits of
    // main_data_begin, private bits and scfsi, 33 of lengths, gain and scale-factor sizes, then
    // the switch (0x10 of the side information's seventh byte) and the two block-type bits.
    Bytes stream = first_frames(read_file(vector_path("generated/shine-44100-mono.mp3")), 3);
    for (std::size_t at = 0; at < stream.size();) {
        const auto header = parse_frame_header(std::span(stream).subspan(at).first<4>());
        // The byte changed below is found on the assumption that the side information directly
        // follows the header and has the mono layout. A CRC word would push it two bytes on, and a
        // second channel would change the fields before it.
        ASSERT_TRUE(header && !header->crc && header->channels == 1);
        std::uint8_t& switches = stream[at + FRAME_HEADER_SIZE + 6];
        // The switch is bit 18 + 33 = 51, counted from 0: byte 6, fourth bit from the top, 0x10.
        // The block type is the next two bits, 0x0C, cleared here. A byte of 0x8E becomes 0x9E and
        // then 0x92.
        switches = static_cast<std::uint8_t>((switches | 0x10) & ~0x0C);
        // The frame's own length leads to the next header, so the loop visits each of the three
        // frames.
        at += static_cast<std::size_t>(header->frame_length);
    }
    const PipelineResult expected = decode_through_pipeline(stream);
    ASSERT_TRUE(expected.error);
    auto decoded = mpeg_audio::Stream::open_memory(stream, library_options());
    Samples block(100);
    try {
        // One read is enough: with no frame to give samples, even the first call has to fail.
        decoded.read(block);
        ADD_FAILURE() << "read nothing without an error";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_EQ(error.what(), *expected.error);
    }
}

TEST(LibraryErrors, ASeekPastTheEndIsRefusedAndTheEndReadsNothing)
{
    auto stream =
        mpeg_audio::Stream::open_file(vector_path("conformance/l2-fl10.bit"), library_options());
    const std::uint64_t end = stream.facts().samples;
    EXPECT_THROW(stream.seek(end + 1), mpeg_audio::Error);
    // The end is a valid target although nothing can be read from it; only the position after it
    // is refused.
    stream.seek(end);
    EXPECT_TRUE(read_samples(stream).empty());
    stream.seek(end - 1);
    // One sample frame is left, which is two values in stereo.
    EXPECT_EQ(read_samples(stream).size(), 2u);
}

// A target past the end is refused whether the facts are known or not, however near the top
// of the 64-bit range it lies (where a sum with the stream's margins wraps), with or without
// the encoder delay that gapless reading adds; the stream stays where it stood and reads on.
TEST(LibraryErrors, ASeekAnywherePastTheEndIsRefusedWithOrWithoutTheFacts)
{
    const std::string path = vector_path("streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit");
    for (const bool gapless : {true, false}) {
        auto whole = mpeg_audio::Stream::open_file(path, library_options(gapless));
        // The end depends on the trimming, so it is taken anew for each gapless setting, from a
        // stream opened the same way.
        const std::uint64_t end = whole.facts().samples;
        const Samples expected = read_samples(whole);
        // From just past the end to the top of the range. Adding a margin to the largest ones
        // would wrap to a small number that looks valid: UINT64_MAX + 577 gives 576.
        const std::uint64_t targets[] = {
            end + 1,           end + 9000,        std::uint64_t{1} << 32, std::uint64_t{1} << 63,
            UINT64_MAX - 9000, UINT64_MAX - 8192, UINT64_MAX - 1,         UINT64_MAX};
        for (const std::uint64_t target : targets) {
            for (const bool facts_first : {false, true}) {
                SCOPED_TRACE(testing::Message() << "gapless " << gapless << " target " << target
                                                << " facts first " << facts_first);
                // Each case gets a new stream, so nothing learnt in an earlier one helps the
                // refusal.
                auto stream = mpeg_audio::Stream::open_file(path, library_options(gapless));
                // Called only for its effect: the sample count is known before the seek. Otherwise
                // the seek has to find out by itself that the target is too far.
                if (facts_first)
                    stream.facts();
                EXPECT_THROW(stream.seek(target), mpeg_audio::Error);
                EXPECT_EQ(stream.position(), 0u);
                EXPECT_EQ(read_samples(stream), expected);
            }
        }
    }
}

// Tags that lie about their size, over 133 KB of audio: an ID3v2 tag in front claiming 256 MB
// and an APE footer behind claiming 4 GB. The audio reads as it does without them, through the
// index and read once front to back, the tags are listed where they lie, and the reader's
// notes say their sizes were wrong.
TEST(LibraryErrors, TagsThatLieAboutTheirSizeLeaveTheAudioToDecode)
{
    const Bytes audio = read_file(vector_path("long/MIPSTest.mp3"));
    ASSERT_GT(audio.size(), 133'000u);
    // The last four bytes give the size, 7 bits in each: all 0x7F make 268435455. With the 10-byte
    // header that is the 268435465 the note below must name.
    const Bytes id3v2 = {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    // The numbers after the eight letters are little-endian: version 2000 (0x07D0), a size of
    // 0xFFFFFFFF, one item, and flags of zero.
    Bytes ape_footer = {'A',  'P',  'E',  'T',  'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0,
                        0xFF, 0xFF, 0xFF, 0xFF, 1,   0,   0,   0,   0,    0,    0, 0};
    // The 24 bytes above are filled up with zeros to the 32 an APE footer has.
    ape_footer.resize(32, 0);
    const Bytes lying = concat({id3v2, audio, ape_footer});
    auto plain = mpeg_audio::Stream::open_memory(audio, library_options());
    const Samples expected = read_samples(plain);
    std::vector<std::string> notes;
    mpeg_audio::Options options = library_options();
    options.detailed_diagnostics = [&](const mpeg_audio::Diagnostic& diagnostic) {
        // Lines from other sources are dropped, since the test counts exactly two notes.
        if (diagnostic.source == mpeg_audio::DiagnosticSource::reader)
            notes.emplace_back(diagnostic.line);
    };
    auto stream = mpeg_audio::Stream::open_memory(lying, options);
    EXPECT_EQ(read_samples(stream), expected);
    const auto& tags = stream.facts().tags;
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].offset, 0u);
    // The size listed is that of the bytes really there, the bare 10-byte header, not the claimed
    // one.
    EXPECT_EQ(tags[0].size, 10u);
    // The second tag begins after the 10 bytes in front and all of the audio.
    EXPECT_EQ(tags[1].offset, 10 + audio.size());
    EXPECT_EQ(tags[1].size, 32u);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("claims 268435465 bytes from byte 0"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("claims to begin before the frames before it end"), std::string::npos)
        << notes[1];

    std::size_t offset = 0;
    const auto read = [&](std::span<std::uint8_t> into) {
        const std::size_t count = std::min(into.size(), lying.size() - offset);
        std::copy_n(lying.begin() + static_cast<std::ptrdiff_t>(offset), count, into.begin());
        offset += count;
        return count;
    };
    // No seek function is given, so this stream has to get past both tags without looking ahead to
    // the end of the data.
    auto once = mpeg_audio::Stream::open_callback(read, {}, library_options());
    EXPECT_EQ(read_samples(once), expected);
}

// A stream whose layer changes reads as its parts read alone, one after the other: a new
// decoder takes each part, LAME's tag describes the first (its padding cut where it ends), and
// a short part is made up with silent frames and cut back. The facts say where the layer
// changes and count the whole; seeks are exact on both sides and across the change, where the
// warm-up does not reach back over it.
struct LayerChangeCase {
    const char* first;
    int first_frames;  // 0 for the whole file
    const char* then;
    // 0 takes the whole file here too, as part() treats both counts alike.
    int then_frames;
    bool gapless;
};

// The expected samples are those of the two parts read alone and put end to end. The joined bytes
// are then read with the facts asked for first, without that, and from several seek targets.
TEST(LibraryLayerChange, ReadsOnAcrossTheChangeAndSeeksOnBothSides)
{
    const char* const l2 = "conformance/l2-fl11.bit";      // stereo 44.1 kHz, 49 frames
    const char* const l3 = "conformance/l3-hecommon.bit";  // stereo 44.1 kHz, 30 frames
    const char* const tagged_l3 = "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit";
    // Both orders of the layers, parts of only two frames on either side, and a tagged first part
    // with and without trimming.
    const LayerChangeCase cases[] = {
        {l2, 47, l3, 0, true}, {l3, 0, l2, 0, false},       {l3, 2, l2, 7, true},
        {l2, 30, l3, 2, true}, {tagged_l3, 0, l2, 0, true}, {tagged_l3, 0, l2, 0, false},
    };
    const auto part = [](const char* name, int frames) {
        const Bytes whole = read_file(vector_path(name));
        return frames == 0 ? whole : first_frames(whole, frames);
    };
    const auto read_alone = [](const Bytes& stream, bool gapless) {
        auto alone = mpeg_audio::Stream::open_memory(stream, library_options(gapless));
        return read_samples(alone);
    };
    for (const LayerChangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then + ", gapless " +
                     std::to_string(c.gapless));
        Bytes joined = part(c.first, c.first_frames);
        // Must run before the second part is appended, while joined still holds the first part
        // alone.
        Samples expected = read_alone(joined, c.gapless);
        // Also taken before the append: the length of the first part is the byte where the layer
        // changes.
        const std::size_t change_offset = joined.size();
        const Bytes then = part(c.then, c.then_frames);
        const Samples then_alone = read_alone(then, c.gapless);
        joined.insert(joined.end(), then.begin(), then.end());
        // The sample frame of the change. Expected holds only the first part so far, and both
        // parts are stereo, hence the half.
        const std::uint64_t change_at = expected.size() / 2;
        expected.insert(expected.end(), then_alone.begin(), then_alone.end());

        std::vector<std::string> lines;
        mpeg_audio::Options options = library_options(c.gapless);
        options.diagnostics = [&lines](std::string_view line) { lines.emplace_back(line); };
        // Read as the frames are found, and with all of them known first.
        auto scanned = mpeg_audio::Stream::open_memory(joined, options);
        // Makes the whole stream known before the first sample is read; the second stream below
        // finds its frames as it goes.
        scanned.facts();
        EXPECT_EQ(read_samples(scanned, SIZE_MAX, 1000), expected)
            << "with every frame known first";
        auto decoded = mpeg_audio::Stream::open_memory(joined, options);
        const auto channels = static_cast<std::size_t>(decoded.channels());
        EXPECT_EQ(read_samples(decoded, SIZE_MAX, 1000), expected);
        const mpeg_audio::Facts& facts = decoded.facts();
        EXPECT_EQ(facts.samples * channels, expected.size());
        // A change of layer does not end the reading, so it is reported apart from a change of
        // format.
        EXPECT_FALSE(facts.format_change);
        ASSERT_TRUE(facts.layer_change);
        EXPECT_EQ(facts.layer_change->byte_offset, change_offset);
        EXPECT_EQ(facts.layer_change->what_changes, facts.layer_change->message);

        const std::uint64_t end = facts.samples;
        // The last sample, the change itself, 300 samples before it so that the read runs across,
        // a point in the first third, the sample after the change, and the start. The guard keeps
        // the subtraction from wrapping when the first part is short.
        const std::uint64_t targets[] = {
            end - 1, change_at, change_at > 300 ? change_at - 300 : 0, end / 3, change_at + 1, 0};
        for (const std::uint64_t target : targets) {
            // Up to 2000 sample frames, or what is left: a seek to end - 1 reads one.
            const std::uint64_t count = std::min<std::uint64_t>(2000, end - target);
            // Drops what opening, reading and earlier seeks reported, so that the check below sees
            // the lines of this seek alone.
            lines.clear();
            decoded.seek(target);
            EXPECT_EQ(read_samples(decoded, count),
                      Samples(expected.begin() + static_cast<std::ptrdiff_t>(target * channels),
                              expected.begin() +
                                  static_cast<std::ptrdiff_t>((target + count) * channels)))
                << "after a seek to " << target;
            // The warm-up lies inside the second part: no new decoder announces itself there.
            if (target > change_at) {
                EXPECT_EQ(lines, std::vector<std::string>{}) << "after a seek to " << target;
            }
        }
        EXPECT_THROW(decoded.seek(end + 1), mpeg_audio::Error);
    }
}

// What a function of the caller's throws passes through the C API unchanged, as its own type,
// from every kind of function; a read function's exception then sticks as a failed read.
struct Thrown {
    // Tells which function threw: 1 a read while opening, 2 a read part-way, 3 a seek, 4 the PCM
    // consumer, 5 a diagnostics function.
    int by;
};

// Each kind of caller's function throws a number of its own, and thrown_by shows whether that
// number comes out of the library call.
TEST(LibraryCallbacks, WhatTheCallersFunctionsThrowPassesThrough)
{
    const Bytes bytes = read_file(vector_path("conformance/l2-fl10.bit"));
    const auto thrown_by = [](auto&& call) {
        try {
            call();
        } catch (const Thrown& thrown) {
            // Only Thrown is caught. Were the exception turned into an mpeg_audio::Error, it would
            // escape from here and fail the test.
            return thrown.by;
        }
        return 0;
    };
    EXPECT_EQ(thrown_by([] {
                  // The return type is spelt out because the body only throws, and would otherwise
                  // be taken to return void.
                  mpeg_audio::Stream::open_callback(
                      [](std::span<std::uint8_t>) -> std::size_t { throw Thrown{1}; }, {},
                      library_options());
              }),
              1);

    std::size_t at = 0;
    const auto read_up_to = [&](std::size_t end) {
        // The returned function outlives this call, so end is captured by value, while at is
        // shared with the test and with the seek function below.
        return [&bytes, &at, end](std::span<std::uint8_t> into) {
            // Throws only when end cuts the stream short. With end at the full size the read
            // returns 0 instead, an ordinary end.
            if (at >= end && end < bytes.size())
                throw Thrown{2};
            // Stopping at end lets the bytes before it through first, at most 300 in a call, so
            // some audio decodes before the throw.
            const std::size_t count =
                std::min({into.size(), bytes.size() - at, end - at, std::size_t{300}});
            std::memcpy(into.data(), bytes.data() + at, count);
            at += count;
            return count;
        };
    };
    auto cut =
        mpeg_audio::Stream::open_callback(read_up_to(bytes.size() / 2), {}, library_options());
    // After the samples decoded before it.
    Samples before;
    Samples block(1000);
    EXPECT_EQ(thrown_by([&] { read_samples_into(cut, before, block, SIZE_MAX); }), 2);
    ASSERT_FALSE(before.empty());
    const Samples all = as_samples(decode_through_pipeline(bytes).pcm);
    // The amount delivered before the throw is left open, but it must be the beginning of the full
    // decode.
    EXPECT_EQ(before,
              Samples(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(before.size())));
    try {
        cut.read(block);
        ADD_FAILURE() << "the read after the failure read";
    } catch (const mpeg_audio::Error& error) {
        // The second read reports a status of its own: the caller's exception is passed on once
        // and not thrown again.
        EXPECT_EQ(error.code(), MPA_ERROR_IO);
    }

    // The position is shared with the stream before, which left it in the middle.
    at = 0;
    // Off at first, so that opening the stream and asking for its facts may use the seek function.
    bool refuse = false;
    auto refusing_seeks = mpeg_audio::Stream::open_callback(
        read_up_to(bytes.size()),
        [&](std::uint64_t offset) {
            if (refuse)
                throw Thrown{3};
            at = static_cast<std::size_t>(offset);
            return true;
        },
        library_options());
    const std::uint64_t middle = refusing_seeks.facts().samples / 2;
    refuse = true;
    // Seek and read are both inside the call, so the exception may come out of either.
    EXPECT_EQ(thrown_by([&] {
                  refusing_seeks.seek(middle);
                  read_samples(refusing_seeks, 100);
              }),
              3);

    auto whole = mpeg_audio::Stream::open_memory(bytes, library_options());
    for (const unsigned threads : {1u, 3u}) {
        // The consumer that threw leaves the stream behind the samples it was given, so each round
        // goes back to the start.
        whole.seek(0);
        EXPECT_EQ(thrown_by([&] {
                      whole.read_all(mpeg_audio::PcmConsumer(
                                         [](std::span<const std::int16_t>) { throw Thrown{4}; }),
                                     threads, 20000);
                  }),
                  4)
            << threads << " threads";
    }

    for (const bool detailed : {false, true}) {
        mpeg_audio::Options options = library_options();
        if (detailed)
            options.detailed_diagnostics = [](const mpeg_audio::Diagnostic&) { throw Thrown{5}; };
        else
            options.diagnostics = [](std::string_view) { throw Thrown{5}; };
        // Opening this stream already reports a line, so the exception has to come out of the open
        // itself.
        EXPECT_EQ(thrown_by([&] {
                      mpeg_audio::Stream::open_file(
                          vector_path("streams/l2-nonstandard-test32-size.bit"), options);
                  }),
                  5)
            << "detailed " << detailed;
    }
}

// Each failure has its status beside its message, which names the file where there is one.
TEST(LibraryErrors, EachFailureHasItsStatus)
{
    // Gives MPA_OK when nothing was thrown, so a failure that does not happen shows up as a wrong
    // status.
    const auto code_of = [](auto&& call) {
        try {
            call();
        } catch (const mpeg_audio::Error& error) {
            return error.code();
        }
        return MPA_OK;
    };
    const std::string absent = vector_path("no-such-stream.mp3");
    try {
        mpeg_audio::Stream::open_file(absent, library_options());
        ADD_FAILURE() << "opened";
    } catch (const mpeg_audio::Error& error) {
        EXPECT_EQ(error.code(), MPA_ERROR_OPEN);
        // The message is made of the path, what was tried, and the system's own text for a missing
        // file.
        EXPECT_EQ(std::string(error.what()),
                  absent + ": cannot open for reading: No such file or directory");
    }
    const Bytes junk(5000, 0x55);
    EXPECT_EQ(code_of([&] { mpeg_audio::Stream::open_memory(junk, library_options()); }),
              MPA_ERROR_NOT_MPEG);
    mpeg_audio::Options no_addon = library_options();
    no_addon.addon = "no-such-addon.so";
    const Bytes bytes = read_file(vector_path("conformance/l2-fl10.bit"));
    // The stream itself is good, so the status can only come from the add-on, which is needed as
    // early as the open.
    EXPECT_EQ(code_of([&] { mpeg_audio::Stream::open_memory(bytes, no_addon); }), MPA_ERROR_ADDON);
    auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
    EXPECT_EQ(code_of([&] { stream.seek(stream.facts().samples + 1); }), MPA_ERROR_ARGUMENT);
    std::size_t at = 0;
    auto once = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) {
            const std::size_t count = std::min(into.size(), bytes.size() - at);
            std::memcpy(into.data(), bytes.data() + at, count);
            at += count;
            return count;
        },
        {}, library_options());
    // Position 10 lies ahead and within the stream, yet it is refused: without a seek function the
    // status is about seeking, not about the argument.
    EXPECT_EQ(code_of([&] { once.seek(10); }), MPA_ERROR_CANNOT_SEEK);
    float floats[10];
    // The stream was opened for 16-bit samples and does not convert. Ten floats are whole sample
    // frames in mono or stereo, so the size is not what is refused.
    EXPECT_EQ(code_of([&] { once.read(std::span(floats)); }), MPA_ERROR_ARGUMENT);
}

}  // namespace
