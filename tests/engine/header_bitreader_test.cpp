/*
 * Checks two low-level steps of the decoder: turning a 32-bit MPEG audio header word into frame
 * parameters, and pulling bits out of the reservoir. The header tests run tables of accepted and
 * refused words through decode_header, then sweep the usable field combinations to tie the largest
 * body to the buffer constants. The bit reader test puts a short byte pattern in the reservoir and
 * checks each value read as well as the position the readers leave in read_pointer and bit_index.
 * That position is shared state, so the reads of one case depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common.h"

namespace {

// Its messages go to standard error.
const EngineState engine_without_sink{};

uint32_t word(std::array<uint8_t, 4> bytes)
{
    // The first byte is the top one, so FF FB 90 64 becomes 0xFFFB9064. The bytes are widened to
    // uint32_t before shifting because a uint8_t would promote to signed int, which cannot hold
    // 0xFF << 24.
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The expected body size leaves out the 4 header bytes: 128 kbit/s at 44.1 kHz in Layer III gives
// 144 * 128000 / 44100 = 417 whole bytes, hence 413. The sample rate index runs on across
// versions: MPEG-1 starts at 0, MPEG-2 at 3 and MPEG-2.5 at 6.
struct HeaderCase {
    std::array<uint8_t, 4> bytes;
    int lsf, mpeg25, layer, sample_rate_index, channels, frame_body_size;
};

class ParsedHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(ParsedHeader, GivesTheFrameParameters)
{
    const HeaderCase& c = GetParam();
    FrameInfo frame{};
    // A return of 1 means the header was accepted; the fields are not worth comparing otherwise,
    // so the test stops here on failure.
    ASSERT_EQ(decode_header(engine_without_sink, frame, word(c.bytes)), 1);
    EXPECT_EQ(frame.lsf, c.lsf);
    EXPECT_EQ(frame.mpeg25, c.mpeg25);
    EXPECT_EQ(frame.layer, c.layer);
    EXPECT_EQ(frame.sample_rate_index, c.sample_rate_index);
    EXPECT_EQ(frame.channels, c.channels);
    EXPECT_EQ(frame.frame_body_size, c.frame_body_size);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ParsedHeader,
    testing::Values(
        HeaderCase{{0xFF, 0xFB, 0x90, 0x64}, 0, 0, 3, 0, 2, 413},  // 128 kbit/s, 44.1 kHz
        HeaderCase{{0xFF, 0xFB, 0x92, 0x64}, 0, 0, 3, 0, 2, 414},  // padded
        HeaderCase{{0xFF, 0xFD, 0xA0, 0x44}, 0, 0, 2, 0, 2, 622},  // Layer II, 192 kbit/s
        HeaderCase{{0xFF, 0xFF, 0xE0, 0x00}, 0, 0, 1, 0, 2, 480},  // Layer I, 448 kbit/s
        HeaderCase{{0xFF, 0xF3, 0xC0, 0xC0}, 1, 0, 3, 3, 1, 413},  // MPEG-2, 22.05 kHz, mono
        HeaderCase{{0xFF, 0xE3, 0x10, 0xC4}, 1, 1, 3, 6, 1, 48},   // MPEG-2.5, 8 kbit/s
        HeaderCase{{0xFF, 0xEB, 0x10, 0xC4}, 1, 1, 3, 6, 1, 48},   // bit 20 clear: bit 19 ignored
        HeaderCase{{0x00, 0x1B, 0x90, 0x64}, 0, 0, 3, 0, 2, 413},  // sync bits not examined
        HeaderCase{{0xFF, 0xFE, 0x13, 0x00}, 0, 0, 1, 0, 2, 32},   // Layer I pads a 4-byte slot
        HeaderCase{{0xFF, 0xE5, 0xEA, 0x00}, 1, 1, 2, 8, 2, 2877}  // the largest body
        ));

struct RefusedCase {
    // Also becomes the test's name, so the texts must still differ once their punctuation and
    // spaces are replaced.
    const char* why;
    std::array<uint8_t, 4> bytes;
    const char* message;
    // False when the sampling rate is refused, since decode_header then returns before it writes
    // the bitrate index and channel count.
    bool fields_after_sampling_set;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RefusedCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.why;
}

class RefusedHeader : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedHeader, ReportsTheFirstFaultAndKeepsTheFieldsSetBeforeIt)
{
    const RefusedCase& c = GetParam();
    FrameInfo frame{};
    // -1 is a value no header yields, so a field that still holds it was not written.
    frame.bitrate_index = -1;
    frame.channels = -1;
    // Capture has to start before the call, and GetCapturedStderr ends it. The whole text is
    // compared, so a second message would fail the test too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(decode_header(engine_without_sink, frame, word(c.bytes)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);

    // Every row is MPEG-1 with layer code 1, 3 or 0.
    EXPECT_EQ(frame.lsf, 0);
    EXPECT_EQ(frame.mpeg25, 0);
    // Layer codes count down: 0xFB carries code 1 and gives layer 3, 0xFF carries 3 and gives 1.
    // The reserved code 0 in 0xF9 is stored as 4 even though the header is refused.
    EXPECT_EQ(frame.layer, 4 - (c.bytes[1] >> 1 & 3));
    if (c.fields_after_sampling_set) {
        EXPECT_EQ(frame.bitrate_index, c.bytes[2] >> 4);
        // Every row ends in 0x64, whose top two bits are 01: joint stereo, hence two channels.
        EXPECT_EQ(frame.mode, 1);
        EXPECT_EQ(frame.channels, 2);
    } else {
        EXPECT_EQ(frame.bitrate_index, -1);
        EXPECT_EQ(frame.channels, -1);
    }
}

// Rows with two faults pin the order of the checks: sampling rate first, then bitrate index, then
// layer.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedHeader,
    testing::Values(RefusedCase{"reserved sampling rate",
                                {0xFF, 0xFB, 0x9C, 0x64},
                                "Stream error, reserved sampling rate\n",
                                false},
                    RefusedCase{"reserved sampling rate before free format",
                                {0xFF, 0xFB, 0x0C, 0x64},
                                "Stream error, reserved sampling rate\n",
                                false},
                    RefusedCase{"free format",
                                {0xFF, 0xFB, 0x00, 0x64},
                                "Stream error, free format bitrate index not supported\n",
                                true},
                    RefusedCase{"forbidden bitrate index",
                                {0xFF, 0xFB, 0xF0, 0x64},
                                "Stream error, forbidden bitrate index 15\n",
                                true},
                    RefusedCase{"Layer I with index 15",
                                {0xFF, 0xFF, 0xF2, 0x64},
                                "Stream error, forbidden bitrate index 15\n",
                                true},
                    RefusedCase{"reserved layer",
                                {0xFF, 0xF9, 0x90, 0x64},
                                "Stream error, unknown layer type.\n",
                                true},
                    RefusedCase{"free format before reserved layer",
                                {0xFF, 0xF9, 0x00, 0x64},
                                "Stream error, free format bitrate index not supported\n",
                                true},
                    RefusedCase{"index 15 before reserved layer",
                                {0xFF, 0xF9, 0xF0, 0x64},
                                "Stream error, forbidden bitrate index 15\n",
                                true}),
    [](const testing::TestParamInfo<RefusedCase>& test) {
        std::string name = test.param.why;
        // Test names may hold only letters, digits and underscores. The parameter is unsigned char
        // because isalnum is undefined for negative values.
        std::replace_if(
            name.begin(), name.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
        return name;
    });

// Every usable header announces a body that is not empty (0 means "no header pending"
// to the frame assembly) and fits the frame room of a reservoir half.
TEST(DecodeHeader, EveryUsableHeaderHasABodyThatFitsTheReservoir)
{
    // Has the type of frame_body_size, as std::max needs both arguments alike.
    int32_t largest = 0;
    for (uint32_t version : {0u, 2u, 3u}) {  // MPEG-2.5, MPEG-2, MPEG-1
        for (uint32_t layer_code : {1u, 2u, 3u}) {
            for (uint32_t bitrate = 1; bitrate < 15; ++bitrate) {
                for (uint32_t sampling = 0; sampling < 3; ++sampling) {
                    for (uint32_t padding = 0; padding < 2; ++padding) {
                        // Version 3, layer code 1, bitrate 9 and zeros elsewhere make 0xFFFA9000.
                        // The reserved version 1, layer code 0, bitrate indices 0 and 15 and
                        // sampling code 3 are left out of the loops.
                        const uint32_t header = 0xFFE00000u | version << 19 | layer_code << 17 |
                                                bitrate << 12 | sampling << 10 | padding << 9;
                        FrameInfo frame{};
                        ASSERT_EQ(decode_header(engine_without_sink, frame, header), 1)
                            << std::hex << header;
                        EXPECT_GT(frame.frame_body_size, 0) << std::hex << header;
                        largest = std::max(largest, frame.frame_body_size);
                    }
                }
            }
        }
    }
    // Equality keeps the constant exact: MPEG-2.5 Layer II at 160 kbit/s and 8 kHz with padding
    // gives 2880 + 1 - 4 = 2877.
    EXPECT_EQ(largest, MAX_FRAME_BODY_SIZE);
    EXPECT_LE(MAX_FRAME_BODY_SIZE, RESERVOIR_FRAME_ROOM);
}

// ---- Bit reader ----

using Reader = std::function<uint32_t(EngineState&)>;

Reader bits(int count)
{
    // The count is captured by value because the lambda outlives this call.
    return [count](EngineState& s) { return getbits(s, count); };
}
Reader fast(int count)
{
    return [count](EngineState& s) { return getbits_fast(s, count); };
}
Reader one()
{
    return [](EngineState& s) { return get1bit(s); };
}

struct Read {
    Reader reader;
    uint32_t value;
};

struct ReaderCase {
    const char* what;
    int start_bit;
    std::vector<Read> reads;
    int bytes_advanced;
    int end_bit;
};

TEST(BitReader, ReadsMostSignificantFirstAndAdvancesByTheCount)
{
    // The pattern is 10110101 11000011 10100000. In the first case 1, then 0110 = 6, then
    // 101110000 = 368 use up 14 bits, which leaves the reader 1 byte on at bit 6.
    const std::vector<ReaderCase> cases = {
        {"1, 4 and 9 bits from the start", 0, {{one(), 1}, {bits(4), 6}, {fast(9), 368}}, 1, 6},
        {"16 bits at bit 7 span three bytes", 7, {{bits(16), 57808}}, 2, 7},
        {"9 fast bits at bit 7 span two bytes", 7, {{fast(9), 451}}, 2, 0},
        {"one bit at bit 7 is the last of the byte", 7, {{one(), 1}}, 1, 0},
        {"0 bits read nothing", 3, {{bits(0), 0}}, 0, 3},
        {"0 fast bits read nothing", 5, {{fast(0), 0}}, 0, 5},
    };
    auto state = std::make_unique<EngineState>();
    unsigned char* start = &state->reservoir[0][RESERVOIR_BACKSTEP_ROOM];
    const uint8_t bytes[] = {0xB5, 0xC3, 0xA0};
    std::copy(std::begin(bytes), std::end(bytes), start);

    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets its own position, so none depends on where the last one ended.
        state->read_pointer = start;
        state->bit_index = c.start_bit;
        for (const Read& read : c.reads) {
            EXPECT_EQ(read.reader(*state), read.value);
        }
        // Whole bytes must be carried into the pointer, leaving bit_index in 0 to 7: 16 bits from
        // bit 7 end at bit 23, which is 2 bytes and bit 7.
        EXPECT_EQ(state->read_pointer - start, c.bytes_advanced);
        EXPECT_EQ(state->bit_index, c.end_bit);
    }
}

}  // namespace
