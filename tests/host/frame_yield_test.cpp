// The frame index knows every frame that a decode from the start gets nothing or less than a
// frame from: a frame whose allocation does not fit, side information the engine refuses,
// Huffman data longer than its granule, main data the reservoir does not hold, a frame cut by
// the next header where files are joined, a part of a frame or two before a change of layer.
// A read from a source that cannot seek, which knows nothing of the index, is the decode from
// the start; the facts, seeks, and reads on several threads must agree with it.
#include <gtest/gtest.h>

#include <random>

#include "frame_index.h"
#include "library_test_host.h"
#include "pipeline_test_host.h"

using namespace mpa_host;

namespace {

// A source read once, front to back: its decode takes no frame index.
// Gapless or not; CRC words checked (a frame that fails decodes as silence) or not.
struct Reading {
    bool gapless;
    bool crc;
};

mpeg_audio::Options options_for(const Reading& reading)
{
    mpeg_audio::Options options = library_options(reading.gapless);
    options.crc = reading.crc;
    return options;
}

mpeg_audio::Stream open_unseekable(const Bytes& bytes, const Reading& reading)
{
    auto at = std::make_shared<std::size_t>(0);
    return mpeg_audio::Stream::open_callback(
        [&bytes, at](std::span<std::uint8_t> out) {
            const std::size_t count = std::min(out.size(), bytes.size() - *at);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(*at), count, out.begin());
            *at += count;
            return count;
        },
        {}, options_for(reading));
}

Bytes joined(const Bytes& part, int times)
{
    Bytes all;
    for (int i = 0; i < times; i++)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The stream cut short by `cut` bytes, then whole: its last frame runs into the next copy's
// first header, which the scanner then finds no more, as in files joined end to end.
Bytes cut_and_joined(const Bytes& part, std::size_t cut, int times)
{
    Bytes all;
    for (int i = 0; i < times - 1; i++)
        all.insert(all.end(), part.begin(), part.end() - static_cast<std::ptrdiff_t>(cut));
    all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Bytes spoilt inside the stream: a run of bytes over the audio data of some frames.
Bytes damaged(Bytes bytes, std::size_t at, std::size_t count, std::uint8_t value)
{
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, value);
    return bytes;
}

// Where frame `number` of a stream of whole frames starts.
std::size_t frame_offset(const Bytes& stream, int number)
{
    return first_frames(stream, number).size();
}

// Writes count bits of value from bit `bit` of bytes on, most significant first.
void put_bits(Bytes& bytes, std::size_t bit, int count, unsigned value)
{
    for (int i = 0; i < count; i++, bit++) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        const bool set = (value >> (count - 1 - i)) & 1;
        bytes[bit / 8] =
            static_cast<std::uint8_t>(set ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
    }
}

// An MPEG-1 mono Layer III stream (no CRC) whose frame `number` steps back `main_data_begin`
// bytes and holds no Huffman data (part2_3_length and big_values 0 in both granules), so
// that it decodes in full wherever its main data begins, as long as the engine holds it.
Bytes stepping_back(const Bytes& stream, int number, unsigned main_data_begin)
{
    Bytes bytes = stream;
    const std::size_t side = 8 * (frame_offset(bytes, number) + FRAME_HEADER_SIZE);
    put_bits(bytes, side, 9, main_data_begin);
    constexpr int GRANULE_BITS = 59;
    for (int g = 0; g < 2; g++)
        put_bits(bytes, side + 18 + g * GRANULE_BITS, 12 + 9, 0);
    return bytes;
}

// The first 14 frames of a stereo stream, the last one's main_data_begin and the fields after
// it in its first two bytes all ones: it steps back 511 bytes, which the engine holds, into
// main data not meant for it.
Bytes last_frame_spoilt(const Bytes& stream)
{
    Bytes bytes = first_frames(stream, 14);
    const std::size_t last = frame_offset(bytes, 13);
    const bool crc = !(bytes[last + 1] & 1);
    return damaged(bytes, last + FRAME_HEADER_SIZE + (crc ? 2 : 0), 2, 0xFF);
}

// A protected frame that looks sound, main_data_begin 511 cut to 127 by its two top bits:
// its CRC check fails, so it is muted, and the main data the engine carries on through it
// holds the 511 bytes the next frame steps back, which 127 would not have left.
Bytes muted_step_back(const Bytes& stream, int number)
{
    Bytes bytes = stream;
    bytes[frame_offset(bytes, number) + FRAME_HEADER_SIZE + 2] &= 0x3F;
    return bytes;
}

// Frame `number`'s allocation (after its header and CRC word) all ones, more than it holds.
Bytes spoilt_allocation(const Bytes& stream, int number)
{
    return damaged(stream, frame_offset(stream, number) + FRAME_HEADER_SIZE + 2, 16, 0xFF);
}

struct YieldCase {
    std::string name;
    Bytes bytes;
    // Where the stream is joined or damaged, in sample frames of the decode (besides where the
    // index finds frames that yield less): the seeks go to every frame boundary near them, and
    // one sample either side.
    std::vector<std::uint64_t> near;
};

std::vector<YieldCase> yield_cases()
{
    const Bytes l1 = read_file(vector_path("conformance/l1-fl1.bit"));
    const Bytes l2 = read_file(vector_path("conformance/l2-fl10.bit"));
    const Bytes l3 = read_file(vector_path("conformance/l3-sin1k0db.bit"));
    const Bytes lsf = read_file(vector_path("conformance/M2L3_compl24.bit"));
    const Bytes mono = read_file(vector_path("generated/shine-44100-mono.mp3"));
    std::vector<YieldCase> cases = {
        {"l2_allocation_past_the_frame",
         read_file(vector_path("streams/l2-nonstandard-test32-size.bit")),
         {13824}},
        {"l3_refused_block_type",
         read_file(vector_path("streams/l3-nonstandard-compl-sideinfo-blocktype.bit")),
         {93312}},
        {"l3_big_values_overrun",
         read_file(vector_path("streams/l3-nonstandard-compl-sideinfo-bigvalues.bit")),
         {218880}},
        {"l3_layer_change_after_a_lost_frame",
         read_file(vector_path("streams/layer-change-after-lame-stepback.bit")),
         {1152}},
        {"l3_joined_40_times", joined(l3, 40), {365184, 365184 * 20}},
        {"l1_cut_and_joined", cut_and_joined(l1, 100, 3), {}},
        {"l2_cut_and_joined", cut_and_joined(l2, 300, 3), {}},
        {"l3_cut_and_joined", cut_and_joined(l3, 200, 3), {}},
        {"lsf_cut_and_joined", cut_and_joined(lsf, 100, 3), {}},
        // Frame 1 holds 293 bytes of main data, all that frame 2 may step back into: an
        // index that reads the ninth bit wrong loses or keeps frame 2 where the engine does not.
        {"l3_odd_main_data_begin_of_the_whole_reservoir", stepping_back(mono, 2, 293), {2304}},
        {"l3_odd_main_data_begin_past_the_reservoir", stepping_back(mono, 2, 294), {2304}},
        {"l3_last_frame_spoilt", last_frame_spoilt(l3), {14976}},
        // Protected frames whose allocation is all ones: lost unchecked, muted checked.
        {"l1_allocation_spoilt", spoilt_allocation(l1, 20), {20 * 384}},
        {"l2_allocation_spoilt", spoilt_allocation(l2, 20), {20 * 1152}},
        {"l3_muted_frame_carries_main_data_on",
         muted_step_back(read_file(vector_path("conformance/l3-hecommon.bit")), 10),
         {11520}},
        {"l1_damaged", damaged(l1, 3000, 40, 0xFF), {}},
        {"l2_damaged", damaged(l2, 20000, 300, 0xFF), {}},
        {"l3_damaged", damaged(l3, 20000, 600, 0xFF), {}},
        {"lsf_damaged", damaged(lsf, 9000, 300, 0xA5), {}},
    };
    return cases;
}

// Where a decode from the start, as the index sees it, meets frames that yield less than
// their headers say: the first few such places, in decoded sample frames.
std::vector<std::uint64_t> short_frames(const Bytes& bytes)
{
    RandomAccessMemory source(bytes);
    FrameIndex index(source);
    index.complete();
    std::vector<std::uint64_t> places;
    for (std::size_t i = 0; i + 1 < index.frame_count() && places.size() < 4; i++) {
        const IndexedFrame frame = index.frame(i);
        const IndexedFrame next = index.frame(i + 1);
        if (next.decoded_before - frame.decoded_before !=
            next.samples_before - frame.samples_before)
            places.push_back(frame.decoded_before);
    }
    return places;
}

class FrameYields : public testing::TestWithParam<YieldCase> {};

void PrintTo(const YieldCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string case_name(const testing::TestParamInfo<YieldCase>& test)
{
    return test.param.name;
}

void expect_same(const Samples& got, const Samples& want, std::size_t from, std::size_t count,
                 const std::string& where)
{
    const std::size_t end = std::min(want.size(), from + count);
    ASSERT_EQ(got.size(), end - from) << where;
    EXPECT_TRUE(
        std::equal(got.begin(), got.end(), want.begin() + static_cast<std::ptrdiff_t>(from)))
        << where;
}

TEST_P(FrameYields, FactsSeeksAndThreadsAgreeWithADecodeFromTheStart)
{
    const YieldCase& c = GetParam();
    std::vector<std::uint64_t> near = c.near;
    for (const std::uint64_t place : short_frames(c.bytes))
        near.push_back(place);
    for (const Reading reading :
         {Reading{true, true}, Reading{false, true}, Reading{true, false}}) {
        SCOPED_TRACE(std::string(reading.gapless ? "gapless" : "untrimmed") +
                     (reading.crc ? "" : ", CRC words not checked"));
        auto once = open_unseekable(c.bytes, reading);
        const Samples expected = read_samples(once);
        auto stream = mpeg_audio::Stream::open_memory(c.bytes, options_for(reading));
        const std::size_t channels = static_cast<std::size_t>(stream.channels());
        const std::uint64_t frames = expected.size() / channels;
        ASSERT_GT(frames, 0u);
        EXPECT_EQ(stream.facts().samples, frames);
        EXPECT_EQ(read_samples(stream), expected);
        EXPECT_THROW(stream.seek(frames + 1), mpeg_audio::Error);

        std::vector<std::uint64_t> at = {0, frames - 1, frames / 2};
        const std::uint64_t frame = stream.facts().layer == 1 ? 384 : 1152;
        for (const std::uint64_t place : near)
            for (std::uint64_t boundary = place > 3 * frame ? place - 3 * frame : 0;
                 boundary < place + 3 * frame; boundary += frame / 2)
                for (const std::uint64_t p : {boundary - 1, boundary, boundary + 1})
                    at.push_back(p);
        std::mt19937_64 random(7);
        for (int i = 0; i < 6; i++)
            at.push_back(random() % frames);
        for (const std::uint64_t position : at) {
            if (position >= frames)
                continue;
            stream.seek(position);
            const Samples got = read_samples(stream, 2000);
            expect_same(got, expected, position * channels, 2000 * channels,
                        "after a seek to " + std::to_string(position));
        }
        for (const unsigned threads : {2u, 5u}) {
            auto whole = mpeg_audio::Stream::open_memory(c.bytes, options_for(reading));
            Samples all;
            whole.read_all(
                [&](std::span<const std::int16_t> pcm) {
                    all.insert(all.end(), pcm.begin(), pcm.end());
                },
                threads, 4096);
            EXPECT_EQ(all, expected) << "on " << threads << " threads";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, FrameYields, testing::ValuesIn(yield_cases()), case_name);

}  // namespace
