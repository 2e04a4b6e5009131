// The WAV sink: the header of each sample format, its sizes kept current while writing on a
// file that can seek, unknown on a pipe, RF64 for data known to pass 4 GiB, and unknown rather
// than wrapped for data that passes it unforeseen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "addon_test_host.h"
#include "test_folder.h"
#include "wav_sink.h"

using namespace mpa_host;

namespace {

std::uint64_t le(const Bytes& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; i--)
        value = value << 8 | bytes.at(at + static_cast<std::size_t>(i));
    return value;
}

std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(le(bytes, at, 4));
}

std::string text(const Bytes& bytes, std::size_t at)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

struct Chunk {
    std::string id;
    std::size_t body;  // where its bytes begin
    std::uint32_t size;
};

// The chunks after "WAVE", as a reader walks them: data ends the walk, its size maybe unknown.
std::vector<Chunk> chunks_of(const Bytes& file)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        chunks.push_back({text(file, at), at + 8, le32(file, at + 4)});
        if (chunks.back().id == "data")
            break;
        at += 8 + chunks.back().size + (chunks.back().size & 1);
    }
    return chunks;
}

const Chunk& chunk(const std::vector<Chunk>& chunks, const std::string& id)
{
    for (const Chunk& c : chunks)
        if (c.id == id)
            return c;
    ADD_FAILURE() << "no " << id << " chunk";
    static const Chunk none{"", 0, 0};
    return none;
}

Bytes some_pcm(std::size_t size)
{
    Bytes pcm(size);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return pcm;
}

class WavSinkTest : public testing::Test {
protected:
    Bytes written(const PcmFormat& format, const Bytes& pcm, const WavSettings& settings = {})
    {
        WavSink sink(OutputFile(path), format, settings);
        sink.write(pcm);
        sink.finish();
        return read_file(path);
    }

    const TestFolder folder{"wav_sink_test"};
    const std::filesystem::path path = folder.path() / "out.wav";
};

TEST_F(WavSinkTest, KeepsItsSizesCurrentWhileWriting)
{
    const Bytes pcm = some_pcm(4000);
    {
        // An update at every write; the sink is dropped unfinished, as a killed run leaves it.
        WavSettings settings;
        settings.header_interval = WavSink::Clock::duration::zero();
        WavSink sink(OutputFile(path), PcmFormat{44100, 2}, settings);
        for (std::uint32_t written = 1; written <= 3; written++) {
            SCOPED_TRACE(written);
            sink.write(pcm);
            const Bytes file = read_file(path);
            ASSERT_EQ(file.size(), 44 + written * pcm.size());
            EXPECT_EQ(le32(file, 4), 36 + written * pcm.size());
            EXPECT_EQ(le32(file, 40), written * pcm.size());
            EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), file.end() - 4000));
        }
    }
}

struct FormatCase {
    const char* name;
    SampleFormat samples;
    int channels;
    std::uint32_t tag;       // the format tag
    std::uint32_t fmt_size;  // of the fmt chunk's body
    std::uint32_t bits;
    std::size_t header;  // bytes before the PCM
    bool fact;
};

void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.name;
}

class WavFormats : public WavSinkTest, public testing::WithParamInterface<FormatCase> {};

// Every field a reader looks at, for 1001 sample frames: an odd count, so that mono 24-bit data
// ends in the byte that pads it.
TEST_P(WavFormats, WritesTheHeaderItsFormatNeeds)
{
    const FormatCase& c = GetParam();
    const PcmFormat format{48000, c.channels, c.samples};
    const std::uint32_t block_align = c.bits / 8 * static_cast<std::uint32_t>(c.channels);
    const Bytes pcm = some_pcm(1001 * block_align);
    const Bytes file = written(format, pcm);
    const std::size_t pad = pcm.size() % 2;

    ASSERT_EQ(file.size(), c.header + pcm.size() + pad);
    EXPECT_EQ(text(file, 0), "RIFF");
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(text(file, 8), "WAVE");
    const auto chunks = chunks_of(file);
    ASSERT_EQ(chunks.size(), c.fact ? 3u : 2u);
    const Chunk& fmt = chunks[0];
    EXPECT_EQ(fmt.id, "fmt ");
    EXPECT_EQ(fmt.size, c.fmt_size);
    EXPECT_EQ(le(file, fmt.body, 2), c.tag);
    EXPECT_EQ(le(file, fmt.body + 2, 2), static_cast<std::uint32_t>(c.channels));
    EXPECT_EQ(le(file, fmt.body + 4, 4), 48000u);
    EXPECT_EQ(le(file, fmt.body + 8, 4), 48000u * block_align);  // bytes per second
    EXPECT_EQ(le(file, fmt.body + 12, 2), block_align);
    EXPECT_EQ(le(file, fmt.body + 14, 2), c.bits);
    if (c.fmt_size >= 18) {
        EXPECT_EQ(le(file, fmt.body + 16, 2), c.fmt_size - 18);  // cbSize
    }
    if (c.fact) {
        const Chunk& fact = chunks[1];
        EXPECT_EQ(fact.id, "fact");
        EXPECT_EQ(fact.size, 4u);
        EXPECT_EQ(le32(file, fact.body), 1001u);  // sample frames
    }
    const Chunk& data = chunks.back();
    EXPECT_EQ(data.id, "data");
    EXPECT_EQ(data.body, c.header);
    EXPECT_EQ(data.size, pcm.size());
    EXPECT_TRUE(
        std::equal(pcm.begin(), pcm.end(), file.begin() + static_cast<std::ptrdiff_t>(c.header)));
    if (pad) {
        EXPECT_EQ(file.back(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavFormats,
    testing::Values(FormatCase{"Pcm16Stereo", SampleFormat::int16, 2, 1, 16, 16, 44, false},
                    FormatCase{"Pcm16Mono", SampleFormat::int16, 1, 1, 16, 16, 44, false},
                    FormatCase{"Pcm24Stereo", SampleFormat::int24, 2, 1, 16, 24, 44, false},
                    FormatCase{"Pcm24Mono", SampleFormat::int24, 1, 1, 16, 24, 44, false},
                    FormatCase{"Pcm32Stereo", SampleFormat::int32, 2, 1, 16, 32, 44, false},
                    FormatCase{"Pcm32Mono", SampleFormat::int32, 1, 1, 16, 32, 44, false},
                    FormatCase{"FloatStereo", SampleFormat::float32, 2, 3, 18, 32, 58, true},
                    FormatCase{"FloatMono", SampleFormat::float32, 1, 3, 18, 32, 58, true}),
    [](const testing::TestParamInfo<FormatCase>& test) { return test.param.name; });

// Known beforehand to pass 4 GiB: RF64, whose ds64 chunk holds the sizes the 32-bit fields
// mark unknown. The data written is small; the sizes count it.
TEST_P(WavFormats, DataForeseenPast4GibIsWrittenAsRf64)
{
    const FormatCase& c = GetParam();
    const PcmFormat format{48000, c.channels, c.samples};
    const std::size_t block_align = frame_bytes(format);
    const Bytes pcm = some_pcm(1001 * block_align);
    WavSettings settings;
    settings.expected_frames = (std::uint64_t{4} << 30) / block_align;
    const Bytes file = written(format, pcm, settings);
    const std::size_t header = c.header + 36;

    ASSERT_EQ(file.size(), header + pcm.size() + pcm.size() % 2);
    EXPECT_EQ(text(file, 0), "RF64");
    EXPECT_EQ(le32(file, 4), 0xFFFFFFFFu);
    EXPECT_EQ(text(file, 8), "WAVE");
    const auto chunks = chunks_of(file);
    ASSERT_EQ(chunks.size(), c.fact ? 4u : 3u);
    const Chunk& ds64 = chunks[0];
    EXPECT_EQ(ds64.id, "ds64");
    EXPECT_EQ(ds64.size, 28u);
    EXPECT_EQ(le(file, ds64.body, 8), file.size() - 8);  // the RF64 chunk
    EXPECT_EQ(le(file, ds64.body + 8, 8), pcm.size());   // the data chunk
    EXPECT_EQ(le(file, ds64.body + 16, 8), 1001u);       // sample frames
    EXPECT_EQ(le32(file, ds64.body + 24), 0u);           // no table of other sizes
    EXPECT_EQ(chunks[1].id, "fmt ");
    EXPECT_EQ(le(file, chunks[1].body, 2), c.tag);
    if (c.fact) {
        EXPECT_EQ(le32(file, chunk(chunks, "fact").body), 0xFFFFFFFFu);
    }
    const Chunk& data = chunks.back();
    EXPECT_EQ(data.id, "data");
    EXPECT_EQ(data.body, header);
    EXPECT_EQ(data.size, 0xFFFFFFFFu);
}

// Past what the size fields hold (a small limit stands in for 4 GiB) the sizes say unknown, as
// on a pipe, and stay so: never the size modulo 4 GiB.
TEST_F(WavSinkTest, DataPastTheLimitUnforeseenHasItsSizesMarkedUnknown)
{
    const PcmFormat format{44100, 2, SampleFormat::float32};
    const Bytes pcm = some_pcm(4000);
    WavSettings settings;
    settings.header_interval = WavSink::Clock::duration::zero();
    settings.size_limit = 6000;
    WavSink sink(OutputFile(path), format, settings);
    sink.write(pcm);
    Bytes file = read_file(path);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, 46), 500u);  // fact: sample frames
    EXPECT_EQ(le32(file, 54), 4000u);
    sink.write(pcm);
    sink.finish();
    file = read_file(path);
    ASSERT_EQ(file.size(), 58u + 8000u);
    EXPECT_EQ(text(file, 0), "RIFF");
    for (const std::size_t field : {4, 46, 54}) {
        EXPECT_EQ(le32(file, field), 0xFFFFFFFFu) << field;
    }
}

// A pipe's header cannot be patched: its sizes are unknown from the start, and a length known
// to pass 4 GiB changes nothing there.
TEST(WavSinkOnAPipe, MarksTheSizesUnknown)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        WavSettings settings;
        settings.expected_frames = std::uint64_t{1} << 32;
        WavSink sink(OutputFile(ends[1], "pipe"), PcmFormat{32000, 1, SampleFormat::int24},
                     settings);
        sink.write(some_pcm(300));
        sink.finish();
    }
    ::close(ends[1]);
    Bytes file(1000);
    std::size_t got = 0;
    for (ssize_t n; (n = ::read(ends[0], file.data() + got, file.size() - got)) > 0;)
        got += static_cast<std::size_t>(n);
    ::close(ends[0]);
    file.resize(got);
    ASSERT_EQ(file.size(), 44u + 300u);
    EXPECT_EQ(text(file, 0), "RIFF");
    EXPECT_EQ(le32(file, 4), 0xFFFFFFFFu);
    EXPECT_EQ(text(file, 36), "data");
    EXPECT_EQ(le32(file, 40), 0xFFFFFFFFu);
}

}  // namespace
