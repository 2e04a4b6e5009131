// A host whose values stand at the ends of their ranges gets the same PCM as a careful one,
// with nothing undefined on the way (the sanitizer run of make test watches for that).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

constexpr HeaderBytes STEREO_44100 = {0xFF, 0xFB, 0x90, 0x64};  // Layer III, 128 kbit/s
// Differs in the top two bits of byte 3, where 3 means mono. The frame length does not depend on
// the channels, so 417 holds for both headers.
constexpr HeaderBytes MONO_44100 = {0xFF, 0xFB, 0x90, 0xC4};
constexpr int STEREO_44100_LENGTH = 417;

struct ClockCase {
    std::string what;
    bigtime_t first_start_time;
};

void PrintTo(const ClockCase& c, std::ostream* out)
{
    *out << c.what;
}

class HostClock : public testing::TestWithParam<ClockCase> {};

TEST_P(HostClock, StampsAnywhereInTheRangeLeaveThePcmAlone)
{
    const Bytes frames = silent_frames(STEREO_44100, STEREO_44100_LENGTH, 6);
    const auto decode = [&](bigtime_t first) {
        // At the upper end the second stamp is the maximum less 4000, so the test itself does not
        // overflow. Six frames play for 6 * 1152 / 44100 s, about 156735 microseconds, so a stamp
        // plus the playing time would pass the end.
        TestHost host({{frames, first}, {frames, first + 1000}});
        EXPECT_EQ(host.set_input_format(), B_OK);
        // Room for 1152 sample frames of two 16-bit samples, one MPEG frame, so the stream takes a
        // run of Decode calls.
        host.set_output_format(4 * 1152);
        return host.decode_to_end();
    };
    const Bytes careful = decode(0);
    // Two empty results would compare equal and prove nothing.
    ASSERT_FALSE(careful.empty());
    EXPECT_TRUE(decode(GetParam().first_start_time) == careful);
}

INSTANTIATE_TEST_SUITE_P(Ends, HostClock,
                         testing::Values(ClockCase{"just below the largest time",
                                                   std::numeric_limits<bigtime_t>::max() - 5000},
                                         ClockCase{"the smallest time",
                                                   std::numeric_limits<bigtime_t>::min()}),
                         [](const testing::TestParamInfo<ClockCase>& test) {
                             // Test names cannot hold the spaces in what, so the sign tells the
                             // two cases apart; another case on either side of zero would need a
                             // name of its own.
                             return test.param.first_start_time < 0 ? "Smallest" : "NearLargest";
                         });

// Room for a buffer of any size the add-on takes: only the pages that PCM lands in are used.
class MappedBuffer {
public:
    // The size must not be 0, which mmap refuses. No swap is reserved, so a mapping close to 2 GiB
    // costs little until it is written to.
    explicit MappedBuffer(std::size_t size)
        : size(size),
          bytes(mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
        // mmap reports failure with MAP_FAILED, not null. Throwing here means the destructor does
        // not run, so munmap is not given a bad address.
        if (bytes == MAP_FAILED)
            throw std::bad_alloc();
    }
    // A copy would unmap the same memory twice.
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    ~MappedBuffer() { munmap(bytes, size); }

    std::uint8_t* data() const { return static_cast<std::uint8_t*>(bytes); }

private:
    std::size_t size;
    void* bytes;
};

// Decodes to the end into one buffer of the negotiated size; the PCM of every call.
Bytes decode_to_end_in(DecoderInterface& decoder, uint32 buffer_size)
{
    // TestHost::decode fills and then checks its whole buffer, which would touch all of the nearly
    // 2 GiB of the largest sizes; this one is left as mapped.
    const MappedBuffer buffer(buffer_size);
    Bytes pcm;
    for (;;) {
        int64 frames = 0;
        media_header header{};
        media_decode_info info{};
        const status_t status = decoder.Decode(buffer.data(), &frames, &header, &info);
        if (status != B_OK) {
            // Another error fails the test but still leaves the loop.
            EXPECT_EQ(status, END_OF_CHUNKS);
            return pcm;
        }
        pcm.insert(pcm.end(), buffer.data(), buffer.data() + header.size_used);
    }
}

struct PresetCase {
    const char* name;
    HeaderBytes header;
    uint32 preset;
    uint32 buffer_size;  // 0: refused
    // Granted when the host asks with 0 after a refusal; the other cases do not check it. 8820 is
    // 2205 stereo sample frames of 4 bytes, 50 ms at 44100 Hz.
    uint32 default_size;
    uint32 sample_format = 0;
};

void PrintTo(const PresetCase& c, std::ostream* out)
{
    *out << c.name;
}

class BufferSizePreset : public testing::TestWithParam<PresetCase> {};

// A size that holds no sample frame, or one that Decode cannot count in 32 signed bits, is
// refused, the host's record left as it was, and the host can ask again; any other size
// delivers the whole stream.
TEST_P(BufferSizePreset, IsTakenOrRefusedAndTheStreamIsDecodedWhole)
{
    const PresetCase& c = GetParam();
    const Bytes frames = silent_frames(c.header, STEREO_44100_LENGTH, 6);
    TestHost careful({{frames}});
    ASSERT_EQ(careful.set_input_format(), B_OK);
    careful.set_output_format(0, 0, c.sample_format);
    const Bytes expected = careful.decode_to_end();
    // Checks the reference itself. Six stereo frames give 6 * 1152 * 4 = 27648 bytes in 16 bits,
    // mono half of that, float twice as much.
    ASSERT_EQ(expected.size(), 6u * 1152 * (c.header[3] >> 6 == 3 ? 2 : 4) *
                                   (c.sample_format == B_AUDIO_FLOAT ? 2 : 1));

    TestHost host({{frames}});
    ASSERT_EQ(host.set_input_format(), B_OK);
    media_format format{};
    format.u.raw_audio.buffer_size = c.preset;
    format.u.raw_audio.format = c.sample_format;
    testing::internal::CaptureStdout();
    // Called directly, because TestHost::set_output_format expects B_OK.
    const status_t status = host.decoder().SetOutputFormat(&format);
    const std::string said = testing::internal::GetCapturedStdout();
    if (c.buffer_size == 0) {
        EXPECT_EQ(status, B_BAD_VALUE);
        EXPECT_NE(said.find("AudioDecoder::SetOutputFormat: buffer size"), std::string::npos)
            << said;
        EXPECT_EQ(format.type, 0);
        EXPECT_EQ(format.u.raw_audio.buffer_size, c.preset);
        EXPECT_EQ(format.u.raw_audio.channel_count, 0u);
        // The same record goes back with its sample format kept, so the second request differs in
        // the size alone.
        format.u.raw_audio.buffer_size = 0;
        ASSERT_EQ(host.decoder().SetOutputFormat(&format), B_OK);
        EXPECT_EQ(format.u.raw_audio.buffer_size, c.default_size);
    } else {
        ASSERT_EQ(status, B_OK);
        // A granted size is rounded down to whole sample frames: 0x7FFFFFFF becomes 0x7FFFFFFC for
        // 4-byte ones and 0x7FFFFFF8 for 8-byte ones.
        EXPECT_EQ(format.u.raw_audio.buffer_size, c.buffer_size);
    }
    EXPECT_TRUE(decode_to_end_in(host.decoder(), format.u.raw_audio.buffer_size) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BufferSizePreset,
    testing::Values(
        PresetCase{"StereoOneByteShortOfASampleFrame", STEREO_44100, 3, 0, 8820},
        PresetCase{"StereoOneSampleFrame", STEREO_44100, 4, 4, 8820},
        PresetCase{"MonoOneByteShortOfASampleFrame", MONO_44100, 1, 0, 4410},
        PresetCase{"MonoOneSampleFrame", MONO_44100, 2, 2, 4410},
        PresetCase{"StereoLargestCounted", STEREO_44100, 0x7FFFFFFF, 0x7FFFFFFC, 8820},
        PresetCase{"MonoLargestCounted", MONO_44100, 0x7FFFFFFF, 0x7FFFFFFE, 4410},
        PresetCase{"StereoOneAboveTheLargest", STEREO_44100, 0x80000000, 0, 8820},
        PresetCase{"MonoLargestPreset", MONO_44100, 0xFFFFFFFF, 0, 4410},
        PresetCase{"FloatStereoOneByteShortOfASampleFrame", STEREO_44100, 7, 0, 17640,
                   B_AUDIO_FLOAT},
        PresetCase{"FloatStereoOneSampleFrame", STEREO_44100, 8, 8, 17640, B_AUDIO_FLOAT},
        PresetCase{"FloatMonoOneByteShortOfASampleFrame", MONO_44100, 3, 0, 8820, B_AUDIO_FLOAT},
        PresetCase{"FloatStereoLargestCounted", STEREO_44100, 0x7FFFFFFF, 0x7FFFFFF8, 17640,
                   B_AUDIO_FLOAT},
        PresetCase{"FloatMonoLargestCounted", MONO_44100, 0x7FFFFFFF, 0x7FFFFFFC, 8820,
                   B_AUDIO_FLOAT}),
    [](const testing::TestParamInfo<PresetCase>& test) { return test.param.name; });

}  // namespace
