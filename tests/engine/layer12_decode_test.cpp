// Layer I and Layer II decoding of crafted frames: what is read, in which order,
// and what it dequantises to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "layer1.h"
#include "layer2.h"

namespace {

// Its messages go to standard error.
const EngineState engine_without_sink{};

constexpr double two_to_minus_third = 0.7937005259840998;  // 2^(-1/3)
constexpr double two_to_two_thirds = 1.5874010519681994;   // 2^(2/3)

class Layer12Decode : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitTelvar(); }

    void SetUp() override { InitMP3(*state); }

    // Places a body where the frame driver puts it and points the reader at its start.
    void load(const BitWriter& body)
    {
        unsigned char* start = body_start();
        std::copy(body.bytes().begin(), body.bytes().end(), start);
        state->read_pointer = start;
        state->bit_index = 0;
    }

    long bits_read() const { return (state->read_pointer - body_start()) * 8 + state->bit_index; }

    unsigned char* body_start() const { return state->reservoir[0] + RESERVOIR_BACKSTEP_ROOM; }

    std::unique_ptr<EngineState> state = std::make_unique<EngineState>();
};

template <typename Array>
void fill_with_nan(Array& array)
{
    Real* values = reinterpret_cast<Real*>(&array);
    for (size_t i = 0; i < sizeof(array) / sizeof(Real); i++) {
        values[i] = std::nan("");
    }
}

TEST_F(Layer12Decode, LayerOneMonoReadsOnlyAllocatedSubbands)
{
    FrameInfo frame{};
    frame.channels = 1;
    frame.mode = 3;
    frame.joint_bound = SUBBAND_COUNT;

    BitWriter body;
    for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
        body.put(sb == 0 ? 2 : sb == 5 ? 14 : 0, 4);
    }
    body.put(3, 6);   // subband 0: factor 1
    body.put(0, 6);   // subband 5: factor 2
    body.put(6, 3);   // subband 0: 6 - 4 + 1 = 3 steps of 2/7
    body.put(0, 15);  // subband 5: the lowest level, -16383 steps of 2/32767
    load(body);

    int allocation[64];
    int scalefactor[64];
    Real dequantized[2][SUBBAND_COUNT];
    fill_with_nan(dequantized);
    I_step_one(*state, allocation, scalefactor, frame);
    EXPECT_EQ(bits_read(), 128 + 2 * 6);
    SlotReads reads;
    I_plan_slots(reads, allocation, scalefactor, frame);
    I_step_two(*state, dequantized, reads);
    EXPECT_EQ(bits_read(), 128 + 2 * 6 + 3 + 15);

    EXPECT_DOUBLE_EQ(dequantized[0][0], 6.0 / 7.0);
    EXPECT_DOUBLE_EQ(dequantized[0][5], -16383.0 * 2.0 / 32767.0 * 2.0);
    for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
        if (sb != 0 && sb != 5) {
            EXPECT_EQ(dequantized[0][sb], 0.0) << "subband " << sb;
        }
    }
}

// Above the bound one sample feeds both channels, each with its own scale factor,
// and every slot starts again from the frame's first scale factor.
TEST_F(Layer12Decode, LayerOneSharesSamplesAboveTheJointBound)
{
    FrameInfo frame{};
    frame.channels = 2;
    frame.mode = 1;
    frame.joint_bound = 4;

    BitWriter body;
    body.put(1, 4);  // subband 0, channel 0: 2-bit samples
    body.put(0, 4);  // subband 0, channel 1: nothing
    for (int field = 0; field < 6; field++) {
        body.put(0, 4);
    }
    body.put(3, 4);  // subband 4, shared: 4-bit samples
    for (int sb = 5; sb < SUBBAND_COUNT; sb++) {
        body.put(0, 4);
    }
    body.put(0, 6);   // subband 0, channel 0: factor 2
    body.put(3, 6);   // subband 4, channel 0: factor 1
    body.put(6, 6);   // subband 4, channel 1: factor 1/2
    body.put(3, 2);   // slot 0: 3 - 2 + 1 = 2 steps of 2/3
    body.put(15, 4);  // slot 0: 15 - 8 + 1 = 8 steps of 2/15
    body.put(0, 2);   // slot 1: -1 step
    body.put(0, 4);   // slot 1: -7 steps
    load(body);

    int allocation[64];
    int scalefactor[64];
    Real dequantized[2][SUBBAND_COUNT];
    I_step_one(*state, allocation, scalefactor, frame);
    EXPECT_EQ(bits_read(), 8 * 4 + 28 * 4 + 3 * 6);
    SlotReads reads;
    I_plan_slots(reads, allocation, scalefactor, frame);

    struct Slot {
        double low;
        double shared_steps;
    };
    const Slot slots[] = {{8.0 / 3.0, 8.0}, {-4.0 / 3.0, -7.0}};
    for (const Slot& slot : slots) {
        fill_with_nan(dequantized);
        I_step_two(*state, dequantized, reads);
        EXPECT_DOUBLE_EQ(dequantized[0][0], slot.low);
        EXPECT_EQ(dequantized[1][0], 0.0);
        EXPECT_DOUBLE_EQ(dequantized[0][4], slot.shared_steps * 2.0 / 15.0);
        EXPECT_DOUBLE_EQ(dequantized[1][4], slot.shared_steps * 2.0 / 15.0 * 0.5);
        for (int sb = 1; sb < SUBBAND_COUNT; sb++) {
            if (sb != 4) {
                EXPECT_EQ(dequantized[0][sb], 0.0) << "subband " << sb;
                EXPECT_EQ(dequantized[1][sb], 0.0) << "subband " << sb;
            }
        }
    }
    EXPECT_EQ(bits_read(), 8 * 4 + 28 * 4 + 3 * 6 + 2 * (2 + 4));
}

// A mono frame on alloc_2: subband 0 sends one scale factor for the whole frame
// (scfsi 2), subband 1 one for the first two parts and one for the third (scfsi 1).
TEST_F(Layer12Decode, LayerTwoScaleFactorSelection)
{
    FrameInfo frame{};
    frame.channels = 1;
    frame.mode = 3;
    frame.bitrate_index = 2;
    II_select_table(engine_without_sink, frame);
    ASSERT_EQ(frame.alloc_table, alloc_2);

    BitWriter body;
    body.put(4, 4);  // subband 0: 15 levels, 4-bit codes
    body.put(1, 4);  // subband 1: 3 levels grouped in 5-bit words
    for (int sb = 2; sb < 8; sb++) {
        body.put(0, 3);
    }
    body.put(2, 2);  // scfsi of subband 0
    body.put(1, 2);  // scfsi of subband 1
    body.put(3, 6);  // subband 0, all parts: factor 1
    body.put(0, 6);  // subband 1, parts 0 and 1: factor 2
    body.put(6, 6);  // subband 1, part 2: factor 1/2
    const int step_one_bits = 4 + 4 + 6 * 3 + 2 * 2 + 3 * 6;
    for (int granule = 0; granule < 12; granule++) {
        body.put(15, 4);  // 15 - 7 = 8 steps of 2/15
        body.put(7, 4);   // 0
        body.put(0, 4);   // -7 steps
        body.put(5, 5);   // digits 2, 1, 0: +2/3, 0, -2/3
    }
    load(body);

    int allocation[64];
    int scalefactor[192];
    Real dequantized[2][3][SUBBAND_COUNT];
    II_step_one(*state, allocation, scalefactor, frame);
    EXPECT_EQ(bits_read(), step_one_bits);

    const double subband1_factor[3] = {2.0, 2.0, 0.5};
    for (int granule = 0; granule < 12; granule++) {
        const int part = granule / 4;
        fill_with_nan(dequantized);
        II_step_two(*state, allocation, dequantized, scalefactor, frame, part);
        EXPECT_DOUBLE_EQ(dequantized[0][0][0], 8.0 * 2.0 / 15.0) << "granule " << granule;
        EXPECT_EQ(dequantized[0][1][0], 0.0);
        EXPECT_DOUBLE_EQ(dequantized[0][2][0], -7.0 * 2.0 / 15.0);
        EXPECT_DOUBLE_EQ(dequantized[0][0][1], 2.0 / 3.0 * subband1_factor[part]);
        EXPECT_EQ(dequantized[0][1][1], 0.0);
        EXPECT_DOUBLE_EQ(dequantized[0][2][1], -2.0 / 3.0 * subband1_factor[part]);
        for (int slot = 0; slot < 3; slot++) {
            for (int sb = 2; sb < SUBBAND_COUNT; sb++) {
                EXPECT_EQ(dequantized[0][slot][sb], 0.0) << "slot " << slot << " subband " << sb;
            }
        }
    }
    EXPECT_EQ(bits_read(), step_one_bits + 12 * (3 * 4 + 5));
}

// Joint stereo at 128 kbit/s and 44.1 kHz: alloc_0 with bound 4.
FrameInfo joint_stereo_on_alloc_0()
{
    FrameInfo frame{};
    frame.channels = 2;
    frame.mode = 1;
    frame.mode_ext = 0;
    frame.bitrate_index = 8;
    II_select_table(engine_without_sink, frame);
    return frame;
}

// Code 0 for the shared subbands of alloc_0 from first to its limit.
void put_unallocated_on_alloc_0(BitWriter& body, int first)
{
    for (int sb = first; sb < 27; sb++) {
        body.put(0, sb < 11 ? 4 : sb < 23 ? 3 : 2);
    }
}

// Joint stereo on alloc_0 with bound 4: the shared 7-level codes of subband 4 are
// read once and scaled by each channel's own factors; a grouped code word past
// 3^3 decodes to silence.
TEST_F(Layer12Decode, LayerTwoSharesSamplesAboveTheJointBound)
{
    FrameInfo frame = joint_stereo_on_alloc_0();
    ASSERT_EQ(frame.alloc_table, alloc_0);
    ASSERT_EQ(frame.joint_bound, 4);

    BitWriter body;
    body.put(1, 4);  // subband 0, channel 0: 3 levels grouped
    body.put(0, 4);  // subband 0, channel 1: nothing
    for (int field = 0; field < 6; field++) {
        body.put(0, 4);
    }
    body.put(3, 4);  // subband 4, shared: 7 levels, 3-bit codes
    put_unallocated_on_alloc_0(body, 5);
    for (int entry = 0; entry < 3; entry++) {
        body.put(0, 2);  // scfsi 0: three scale factors each
    }
    for (int index : {3, 3, 3, 3, 4, 5, 0, 1, 2}) {
        body.put(index, 6);
    }
    const int step_one_bits = 8 * 4 + 7 * 4 + 12 * 3 + 4 * 2 + 3 * 2 + 9 * 6;
    body.put(31, 5);  // subband 0: no triple for this word
    body.put(6, 3);   // subband 4: 6 - 3 = 3 steps of 2/7
    body.put(3, 3);   // 0
    body.put(0, 3);   // -3 steps
    load(body);

    int allocation[64];
    int scalefactor[192];
    Real dequantized[2][3][SUBBAND_COUNT];
    II_step_one(*state, allocation, scalefactor, frame);
    EXPECT_EQ(bits_read(), step_one_bits);

    fill_with_nan(dequantized);
    II_step_two(*state, allocation, dequantized, scalefactor, frame, 1);
    EXPECT_EQ(bits_read(), step_one_bits + 5 + 3 * 3);

    const double steps[3] = {3.0, 0.0, -3.0};
    for (int slot = 0; slot < 3; slot++) {
        EXPECT_DOUBLE_EQ(dequantized[0][slot][4], steps[slot] * 2.0 / 7.0 * two_to_minus_third);
        EXPECT_DOUBLE_EQ(dequantized[1][slot][4], steps[slot] * 2.0 / 7.0 * two_to_two_thirds);
        for (int sb = 0; sb < SUBBAND_COUNT; sb++) {
            if (sb != 4) {
                EXPECT_EQ(dequantized[0][slot][sb], 0.0) << "slot " << slot << " subband " << sb;
                EXPECT_EQ(dequantized[1][slot][sb], 0.0) << "slot " << slot << " subband " << sb;
            }
        }
    }
}

// Above the bound the right channel keeps scale factors of its own, shared out by its own
// scfsi, in two shared subbands: the second finds its factors behind both of the first's.
TEST_F(Layer12Decode, LayerTwoRightChannelAboveTheBoundHasItsOwnScaleFactors)
{
    FrameInfo frame = joint_stereo_on_alloc_0();
    ASSERT_EQ(frame.alloc_table, alloc_0);
    ASSERT_EQ(frame.joint_bound, 4);

    BitWriter body;
    for (int field = 0; field < 8; field++) {
        body.put(0, 4);  // subbands 0 to 3, both channels: nothing
    }
    body.put(3, 4);  // subband 4, shared: 7 levels, 3-bit codes
    body.put(3, 4);  // subband 5, the same
    put_unallocated_on_alloc_0(body, 6);
    for (int scfsi : {1, 3, 2, 0}) {  // subband 4 left, right; subband 5 left, right
        body.put(static_cast<uint32_t>(scfsi), 2);
    }
    for (int index : {3, 6, 0, 9, 12, 6, 3, 0}) {
        body.put(static_cast<uint32_t>(index), 6);
    }
    for (int granule = 0; granule < 12; granule++) {
        for (int code : {6, 3, 0, 0, 3, 6}) {  // 3, 0, -3 steps of 2/7, then -3, 0, 3
            body.put(static_cast<uint32_t>(code), 3);
        }
    }
    load(body);

    int allocation[64];
    int scalefactor[192];
    Real dequantized[2][3][SUBBAND_COUNT];
    II_step_one(*state, allocation, scalefactor, frame);

    struct Shared {
        int subband;
        double steps[3];
        double factors[2][3];  // [channel][part]
    };
    const Shared shared[] = {
        {4, {3.0, 0.0, -3.0}, {{1.0, 1.0, 0.5}, {2.0, 0.25, 0.25}}},
        {5, {-3.0, 0.0, 3.0}, {{0.125, 0.125, 0.125}, {0.5, 1.0, 2.0}}},
    };
    for (int granule = 0; granule < 12; granule++) {
        const int part = granule / 4;
        fill_with_nan(dequantized);
        II_step_two(*state, allocation, dequantized, scalefactor, frame, part);
        for (const Shared& band : shared) {
            for (int ch = 0; ch < 2; ch++) {
                for (int slot = 0; slot < 3; slot++) {
                    EXPECT_DOUBLE_EQ(dequantized[ch][slot][band.subband],
                                     band.steps[slot] * 2.0 / 7.0 * band.factors[ch][part])
                        << "granule " << granule << " subband " << band.subband << " channel " << ch
                        << " slot " << slot;
                }
            }
        }
    }
}

struct SilentFrameCase {
    int layer;
    int channels;
    int mode;
    int mode_ext;
    int joint_bound;
    int32_t pcm_bytes;
};

// A body of zero bits allocates nothing: exact silence of the frame's length.
TEST_F(Layer12Decode, ZeroAllocationGivesSilenceOfTheFrameLength)
{
    const SilentFrameCase cases[] = {
        {1, 2, 1, 0, 4, 1536},  {1, 2, 1, 1, 8, 1536},  {1, 2, 1, 2, 12, 1536},
        {1, 2, 1, 3, 16, 1536}, {1, 2, 0, 0, 32, 1536}, {1, 2, 2, 0, 32, 1536},
        {1, 1, 3, 0, 32, 768},  {2, 2, 1, 2, 12, 4608}, {2, 2, 0, 0, 27, 4608},
        {2, 1, 3, 0, 30, 2304},
    };
    for (const SilentFrameCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "layer " << c.layer << " mode " << c.mode << " mode_ext " << c.mode_ext);
        InitMP3(*state);
        FrameInfo frame{};
        frame.layer = c.layer;
        frame.channels = c.channels;
        frame.mode = c.mode;
        frame.mode_ext = c.mode_ext;
        frame.bitrate_index = 8;
        frame.frame_body_size = c.layer == 1 ? 272 : 413;  // index 8 at 44.1 kHz
        load(BitWriter{});
        std::vector<unsigned char> pcm(MAX_FRAME_PCM_BYTES + 16, 0xAA);
        int32_t pcm_pos = 0;
        const int clipped = c.layer == 1 ? do_layer1(*state, frame, pcm.data(), &pcm_pos)
                                         : do_layer2(*state, frame, pcm.data(), &pcm_pos);
        EXPECT_EQ(clipped, 0);
        EXPECT_EQ(frame.joint_bound, c.joint_bound);
        ASSERT_EQ(pcm_pos, c.pcm_bytes);
        for (int32_t i = 0; i < c.pcm_bytes; i++) {
            ASSERT_EQ(pcm[i], 0) << "byte " << i;
        }
        EXPECT_EQ(pcm[c.pcm_bytes], 0xAA);
    }
}

// A whole frame: the bits written (header first), cut or filled with zeros to its length.
std::vector<unsigned char> frame_bytes(const BitWriter& bits, int length)
{
    std::vector<unsigned char> frame = bits.bytes();
    frame.resize(static_cast<size_t>(length), 0);
    return frame;
}

// Layer I, 44.1 kHz mono at 32 kbit/s (32 bytes): subband 0 with 3-bit samples, subband 1
// with second_code + 1 bits. With second_code 3 the frame is full to the bit.
BitWriter layer1_two_subbands(bool crc, int second_code)
{
    BitWriter bits;
    bits.put(crc ? 0xFFFE10C0 : 0xFFFF10C0, 32);
    if (crc) {
        bits.put(0, 16);
    }
    bits.put(2, 4);
    bits.put(static_cast<uint32_t>(second_code), 4);
    for (int sb = 2; sb < SUBBAND_COUNT; sb++) {
        bits.put(0, 4);
    }
    bits.put(3, 6);
    bits.put(3, 6);
    for (int slot = 0; slot < 12; slot++) {
        bits.put(5, 3);
        bits.put(1, second_code + 1);
    }
    return bits;
}

// Layer II, 44.1 kHz mono at 32 kbit/s on alloc_2 (104 bytes), full to the bit: 15-bit
// codes in subband 0, 4-bit codes in subband 2, 5-bit words in subband 3.
BitWriter layer2_full_frame()
{
    BitWriter bits;
    bits.put(0xFFFD10C0, 32);
    for (int code : {15, 0}) {
        bits.put(static_cast<uint32_t>(code), 4);
    }
    for (int code : {4, 1, 0, 0, 0, 0}) {
        bits.put(static_cast<uint32_t>(code), 3);
    }
    for (int scfsi : {2, 2, 1}) {
        bits.put(static_cast<uint32_t>(scfsi), 2);
    }
    for (int factor = 0; factor < 4; factor++) {
        bits.put(3, 6);
    }
    for (int granule = 0; granule < 12; granule++) {
        for (int slot = 0; slot < 3; slot++) {
            bits.put(20000, 15);
        }
        for (int slot = 0; slot < 3; slot++) {
            bits.put(9, 4);
        }
        bits.put(5, 5);
    }
    return bits;
}

// Layer II, MPEG-2 24 kHz mono at 16 kbit/s on alloc_4 (96 bytes): 4- and 5-bit codes and
// 10-bit words in subbands 0 to 3 need 769 bits, one more than the frame holds.
BitWriter layer2_one_bit_over()
{
    BitWriter bits;
    bits.put(0xFFF524C0, 32);
    for (int code : {5, 6, 6, 4}) {
        bits.put(static_cast<uint32_t>(code), 4);
    }
    for (int sb = 4; sb < 11; sb++) {
        bits.put(0, 3);
    }
    for (int sb = 11; sb < 30; sb++) {
        bits.put(0, 2);
    }
    for (int scfsi : {2, 2, 2, 1}) {
        bits.put(static_cast<uint32_t>(scfsi), 2);
    }
    for (int factor = 0; factor < 5; factor++) {
        bits.put(3, 6);
    }
    for (int granule = 0; granule < 12; granule++) {
        bits.put(0xABC, 12);
        bits.put(0x5A5A, 15);
        bits.put(0x3C3C, 15);
        bits.put(364, 10);
    }
    return bits;
}

struct FitCase {
    const char* why;
    BitWriter bits;
    int length;
    int32_t pcm_bytes;  // 0: the frame is refused
    const char* message;
};

// A frame is decoded only when it holds every bit its allocation asks for, its header and CRC
// word included; a refused frame yields no PCM and the next frame decodes as ever.
TEST_F(Layer12Decode, FrameMustHoldWhatItsAllocationAsksFor)
{
    const FitCase cases[] = {
        {"Layer I full to the bit", layer1_two_subbands(false, 3), 32, 768, ""},
        {"Layer I with 12 bits of samples too many", layer1_two_subbands(false, 4), 32, 0,
         "Frame too small for its allocation: 268 bits needed, 256 held\n"},
        {"Layer I full but for its CRC word", layer1_two_subbands(true, 3), 32, 0,
         "Frame too small for its allocation: 272 bits needed, 256 held\n"},
        {"Layer II full to the bit", layer2_full_frame(), 104, 2304, ""},
        {"Layer II one bit over", layer2_one_bit_over(), 96, 0,
         "Frame too small for its allocation: 769 bits needed, 768 held\n"},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.why);
        InitMP3(*state);
        std::vector<unsigned char> stream = frame_bytes(c.bits, c.length);
        // A silent frame of the same header follows.
        std::vector<unsigned char> next(stream.begin(), stream.begin() + 4);
        next.resize(static_cast<size_t>(c.length), 0);
        stream.insert(stream.end(), next.begin(), next.end());

        std::vector<unsigned char> pcm(MAX_FRAME_PCM_BYTES);
        int32_t done = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(decodeMP3(*state, stream.data(), static_cast<int32_t>(stream.size()), pcm.data(),
                            MAX_FRAME_PCM_BYTES, &done),
                  MP3_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        ASSERT_EQ(done, c.pcm_bytes);
        const auto silent = [&pcm](int32_t bytes) {
            return std::all_of(pcm.begin(), pcm.begin() + bytes,
                               [](unsigned char byte) { return byte == 0; });
        };
        EXPECT_TRUE(c.pcm_bytes == 0 || !silent(c.pcm_bytes));

        // Behind a refused frame the synthesis holds nothing of it: the silent frame is silence.
        const int32_t frame_pcm_bytes = c.length == 32 ? 768 : 2304;
        EXPECT_EQ(decodeMP3(*state, nullptr, 0, pcm.data(), MAX_FRAME_PCM_BYTES, &done), MP3_OK);
        ASSERT_EQ(done, frame_pcm_bytes);
        EXPECT_EQ(silent(frame_pcm_bytes), c.pcm_bytes == 0);
    }
}

}  // namespace
