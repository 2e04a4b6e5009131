// CRC words through the library: a protected frame whose header, allocation or side
// information is damaged is caught, counted, dated and muted; a stream whose CRC words are
// wrong from its start is decoded unchecked; with the check off every stream decodes as the
// add-on alone decodes it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library_test_host.h"
#include "stream_frames.h"

using namespace mpa_host;

namespace {

struct Decoded {
    Samples pcm;
    std::vector<std::string> lines;
    std::vector<std::optional<std::uint64_t>> line_frames;
    mpeg_audio::Damage damage;
};

// The whole stream untrimmed, so that frame k's samples start at k frames' worth; from a
// source that can seek or, without, one read once.
Decoded decode(const Bytes& stream, bool check_crc = true, bool seekable = true)
{
    Decoded decoded;
    mpeg_audio::Options options = library_options(false);
    options.crc = check_crc;
    options.detailed_diagnostics = [&decoded](const mpeg_audio::Diagnostic& diagnostic) {
        decoded.lines.emplace_back(diagnostic.line);
        decoded.line_frames.push_back(diagnostic.frame ? std::optional(diagnostic.frame->frame)
                                                       : std::nullopt);
    };
    std::size_t read_at = 0;
    auto stream_of = [&]() {
        if (seekable)
            return mpeg_audio::Stream::open_memory(stream, options);
        return mpeg_audio::Stream::open_callback(
            [&](std::span<std::uint8_t> into) {
                const std::size_t n = std::min(into.size(), stream.size() - read_at);
                std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(read_at), n, into.begin());
                read_at += n;
                return n;
            },
            {}, options);
    };
    auto opened = stream_of();
    decoded.pcm = read_samples(opened);
    decoded.damage = opened.damage();
    return decoded;
}

std::size_t count_containing(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const auto& line) { return line.find(text) != std::string::npos; }));
}

constexpr const char* CRC_FAILED = "CRC check failed";
constexpr const char* NOT_CHECKED = "so they are not checked";

struct FlipCase {
    const char* stream;
    int flips;
    // The bits from the start of the protected data (behind the CRC word) that every frame of
    // the stream protects whatever its mode and allocation: Layer III's side information,
    // Layer I's allocation at the lowest joint-stereo bound, the first of Layer II's.
    int protected_bits;
    int samples_per_frame;
};

void PrintTo(const FlipCase& flip, std::ostream* out)
{
    *out << flip.stream;
}

class CrcFlips : public testing::TestWithParam<FlipCase> {};

// Each single flipped bit in a protected frame's allocation or side information is caught:
// that frame, and only it, is damaged, dated by the line that says so, and decodes to a frame
// of zeros in its place; the frames before it are untouched, those from the third after it
// too, and the length is kept. With the check off the same stream says nothing of CRC words.
TEST_P(CrcFlips, EachFlippedBitIsCaughtAndItsFrameMuted)
{
    const FlipCase& flip = GetParam();
    const Bytes clean = read_file(vector_path(flip.stream));
    const std::vector<FramePosition> frames = frames_of(clean);
    std::vector<std::size_t> protected_frames;
    for (std::size_t k = 0; k < frames.size(); k++)
        if ((clean[frames[k].offset + 1] & 1) == 0)
            protected_frames.push_back(k);
    ASSERT_GE(protected_frames.size(), 12u);
    const Decoded reference = decode(clean);
    ASSERT_EQ(reference.damage.frames, 0u);
    const auto channels = static_cast<std::size_t>(clean[frames[0].offset + 3] >> 6 == 3 ? 1 : 2);
    const std::size_t frame_samples = static_cast<std::size_t>(flip.samples_per_frame) * channels;

    for (int i = 0; i < flip.flips; i++) {
        // Spread over the stream's middle frames and over the protected bits.
        const std::size_t k =
            protected_frames[2 + static_cast<std::size_t>(i * 7) % (protected_frames.size() - 4)];
        const int bit = (i * 37) % flip.protected_bits;
        SCOPED_TRACE(testing::Message() << "frame " << k << ", protected bit " << bit);
        Bytes damaged = clean;
        damaged[frames[k].offset + 6 + static_cast<std::size_t>(bit / 8)] ^=
            static_cast<std::uint8_t>(0x80 >> (bit % 8));

        const Decoded decoded = decode(damaged);
        EXPECT_EQ(decoded.damage.frames, 1u);
        EXPECT_EQ(decoded.damage.first_byte_offset, frames[k].offset);
        ASSERT_EQ(count_containing(decoded.lines, CRC_FAILED), 1u);
        const auto line = std::find_if(decoded.lines.begin(), decoded.lines.end(),
                                       [](const auto& text) { return text.find(CRC_FAILED) == 0; });
        EXPECT_EQ(decoded.line_frames[static_cast<std::size_t>(line - decoded.lines.begin())],
                  std::optional<std::uint64_t>(k));
        ASSERT_EQ(decoded.pcm.size(), reference.pcm.size());
        const auto muted_begin =
            decoded.pcm.begin() + static_cast<std::ptrdiff_t>(k * frame_samples);
        EXPECT_TRUE(std::all_of(muted_begin,
                                muted_begin + static_cast<std::ptrdiff_t>(frame_samples),
                                [](std::int16_t sample) { return sample == 0; }));
        EXPECT_TRUE(std::equal(decoded.pcm.begin(), muted_begin, reference.pcm.begin()));
        // The frame after it starts from silence; three frames on, the filters hold only what
        // the frames after the muted one put in, and each found its main data.
        const auto settled =
            static_cast<std::ptrdiff_t>(std::min(k + 3, frames.size()) * frame_samples);
        EXPECT_TRUE(std::equal(decoded.pcm.begin() + settled, decoded.pcm.end(),
                               reference.pcm.begin() + settled));

        EXPECT_EQ(count_containing(decode(damaged, false).lines, "CRC"), 0u);
    }
}

// 112 flips in all, over every layer, stereo, joint stereo and dual channel.
INSTANTIATE_TEST_SUITE_P(
    Streams, CrcFlips,
    testing::Values(FlipCase{"conformance/l1-fl2.bit", 28, 4 * (2 * 4 + 28), 384},
                    FlipCase{"conformance/l1-fl1.bit", 12, 4 * (2 * 4 + 28), 384},
                    FlipCase{"conformance/l2-fl10.bit", 24, 64, 1152},
                    FlipCase{"conformance/l2-fl14.bit", 12, 64, 1152},
                    FlipCase{"conformance/l3-hecommon.bit", 36, 8 * 32, 1152}));

// Every conformance stream with CRC words decodes with the check as without it: their CRC
// words hold in every frame.
TEST(CrcCheck, ConformanceStreamsWithCrcWordsDecodeUnchanged)
{
    for (const char* name :
         {"conformance/l1-fl1.bit", "conformance/l1-fl2.bit", "conformance/l1-fl3.bit",
          "conformance/l1-fl5.bit", "conformance/l1-fl6.bit", "conformance/l2-fl10.bit",
          "conformance/l2-fl11.bit", "conformance/l2-fl12.bit", "conformance/l2-fl14.bit",
          "conformance/l2-fl15.bit", "conformance/l3-hecommon.bit", "streams/ILL2_wrongcrc.bit",
          "streams/ILL4_wrongcrc.bit", "streams/ILL2_ext_switching.bit"}) {
        SCOPED_TRACE(name);
        const Bytes stream = read_file(vector_path(name));
        for (const FramePosition& frame : frames_of(stream))
            EXPECT_TRUE(crc_holds(std::span(stream).subspan(frame.offset, frame.length)))
                << "frame at byte " << frame.offset;
        const Decoded checked = decode(stream);
        EXPECT_EQ(checked.damage.frames, 0u);
        EXPECT_EQ(count_containing(checked.lines, "CRC"), 0u);
        EXPECT_TRUE(same_bits(checked.pcm, decode(stream, false).pcm));
    }
}

// A stream whose CRC words are wrong in every frame, as some encoders write them, decodes as
// with the check off, from a file and from a source read once, after one line that says so;
// a seek into it gives what reading from the start gives there. A stream whose first frame
// alone fails is checked: that frame is muted.
TEST(CrcCheck, CrcWordsWrongFromTheStartAreNotChecked)
{
    const Bytes clean = read_file(vector_path("conformance/l2-fl10.bit"));
    const std::vector<FramePosition> frames = frames_of(clean);
    Bytes wrong = clean;
    for (const FramePosition& frame : frames)
        wrong[frame.offset + 5] ^= 0x01;
    const Decoded unchecked = decode(clean, false);
    for (const bool seekable : {true, false}) {
        SCOPED_TRACE(seekable ? "from memory" : "read once");
        const Decoded decoded = decode(wrong, true, seekable);
        EXPECT_EQ(decoded.damage.frames, 0u);
        EXPECT_EQ(count_containing(decoded.lines, CRC_FAILED), 0u);
        EXPECT_EQ(count_containing(decoded.lines, NOT_CHECKED), 1u);
        EXPECT_TRUE(same_bits(decoded.pcm, unchecked.pcm));
    }

    mpeg_audio::Options options = library_options(false);
    options.diagnostics = [](std::string_view) {};
    auto stream = mpeg_audio::Stream::open_memory(wrong, options);
    const std::uint64_t position = 20 * 1152 + 100;
    stream.seek(position);
    const Samples after_seek = read_samples(stream);
    EXPECT_TRUE(std::equal(after_seek.begin(), after_seek.end(),
                           unchecked.pcm.begin() + static_cast<std::ptrdiff_t>(position * 2),
                           unchecked.pcm.end()));
    EXPECT_EQ(stream.damage().frames, 0u);

    Bytes first_damaged = clean;
    first_damaged[frames[0].offset + 5] ^= 0x01;
    const Decoded decoded = decode(first_damaged);
    EXPECT_EQ(decoded.damage.frames, 1u);
    EXPECT_EQ(count_containing(decoded.lines, NOT_CHECKED), 0u);
    EXPECT_TRUE(std::all_of(decoded.pcm.begin(), decoded.pcm.begin() + 1152 * 2,
                            [](std::int16_t sample) { return sample == 0; }));
}

// crc_word gives the word crc_holds checks: a frame whose word is rewritten with it holds.
TEST(CrcCheck, TheComputedWordIsTheOneChecked)
{
    for (const char* name :
         {"conformance/l1-fl3.bit", "conformance/l2-fl11.bit", "conformance/l3-hecommon.bit"}) {
        SCOPED_TRACE(name);
        const Bytes stream = read_file(vector_path(name));
        for (const FramePosition& frame : frames_of(stream)) {
            Bytes copy(stream.begin() + static_cast<std::ptrdiff_t>(frame.offset),
                       stream.begin() + static_cast<std::ptrdiff_t>(frame.offset + frame.length));
            copy[1] &= 0xFE;
            const auto word = crc_word(copy);
            ASSERT_TRUE(word.has_value());
            copy[4] = static_cast<std::uint8_t>(*word >> 8);
            copy[5] = static_cast<std::uint8_t>(*word & 0xFF);
            EXPECT_TRUE(crc_holds(copy));
            if ((stream[frame.offset + 1] & 1) == 0) {
                EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + 6,
                                       stream.begin() + static_cast<std::ptrdiff_t>(frame.offset)));
            }
        }
    }
}

}  // namespace
