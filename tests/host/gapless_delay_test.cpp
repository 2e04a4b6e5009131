// The gapless trimmer is made once the first frames are read, and the scanner reads on while
// the PCM comes in. A delay longer than the frames read when it was made (MPEG-2 frames are
// short, and a tag may claim up to 4095 samples) is still dropped whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "gapless_trimmer.h"

using namespace mpa_host;

namespace {

class CollectingSink final : public PcmSink {
public:
    void write(std::span<const std::uint8_t> pcm) override
    {
        bytes.insert(bytes.end(), pcm.begin(), pcm.end());
    }
    void finish() override {}

    std::vector<std::uint8_t> bytes;
};

// Mono samples numbered from 0, so the output tells which of them it kept.
std::vector<std::uint8_t> numbered_samples(std::uint64_t first, std::uint64_t count)
{
    std::vector<std::uint8_t> pcm;
    for (std::uint64_t n = first; n < first + count; n++) {
        pcm.push_back(static_cast<std::uint8_t>(n & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    return pcm;
}

TEST(GaplessDelay, ADelayLongerThanTheFramesReadWhenTheTrimmerIsMadeIsDroppedWhole)
{
    constexpr std::uint64_t FRAME = 576;  // samples of an MPEG-2 Layer III frame
    constexpr int ENCODER_DELAY = 4000;
    constexpr std::uint64_t FRAMES = 12;
    StreamInfo info;
    info.gapless = GaplessInfo{ENCODER_DELAY, 0};
    info.frames = 3;
    info.samples = 3 * FRAME;
    CollectingSink sink;
    GaplessTrimmer trimmer(sink, 1, info, true);

    // The scanner stays three frames ahead of the decoded PCM.
    for (std::uint64_t frame = 0; frame < FRAMES; frame++) {
        info.frames = std::min(frame + 4, FRAMES);
        info.samples = info.frames * FRAME;
        trimmer.write(numbered_samples(frame * FRAME, FRAME));
    }
    trimmer.finish();

    const std::uint64_t first_kept = ENCODER_DELAY + DECODER_DELAY;
    EXPECT_EQ(sink.bytes, numbered_samples(first_kept, FRAMES * FRAME - first_kept));
}

}  // namespace
