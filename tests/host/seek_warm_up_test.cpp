// The warm-up a seek decodes leaves the engine as a decode from the start leaves it at the
// target frame: the same synthesis history and ring position, the same hybrid overlap and the
// same main data to step back into. The 16-bit output alone seldom shows a ring out of line
// (the window's sums then differ only in their last bits), so this compares the engine itself.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "addon_test_host.h"
#include "engine.h"
#include "frame_index.h"

using namespace mpa_host;

namespace {

class EngineRun {
public:
    EngineRun() : state(std::make_unique<EngineState>()) { InitMP3(*state); }
    ~EngineRun() { ExitMP3(*state); }

    void decode(const Bytes& bytes, const IndexedFrame& frame)
    {
        int32_t done = 0;
        ASSERT_EQ(decodeMP3(*state, bytes.data() + frame.offset, static_cast<int32_t>(frame.length),
                            pcm, sizeof pcm, &done),
                  MP3_OK);
    }

    const EngineState& engine() const { return *state; }

private:
    std::unique_ptr<EngineState> state;
    unsigned char pcm[MAX_FRAME_PCM_BYTES];
};

void expect_same_engine(const EngineState& from_start, const EngineState& warmed, int channels,
                        const std::string& where)
{
    EXPECT_EQ(from_start.synth_offset, warmed.synth_offset) << where;
    EXPECT_EQ(std::memcmp(from_start.synth_history, warmed.synth_history,
                          sizeof from_start.synth_history),
              0)
        << where;
    for (int c = 0; c < channels; c++)
        EXPECT_EQ(std::memcmp(from_start.overlap[from_start.overlap_half[c]][c],
                              warmed.overlap[warmed.overlap_half[c]][c],
                              sizeof from_start.overlap[0][0]),
                  0)
            << where << ", channel " << c;
    ASSERT_EQ(from_start.main_data_available, warmed.main_data_available) << where;
    ASSERT_EQ(from_start.prev_frame_size, warmed.prev_frame_size) << where;
    // The main data the next frame may step back into ends the last frame's body.
    const auto tail = [](const EngineState& state) {
        return &state.reservoir[state.reservoir_half ^ 1][RESERVOIR_BACKSTEP_ROOM] +
               state.prev_frame_size - state.main_data_available;
    };
    EXPECT_EQ(std::memcmp(tail(from_start), tail(warmed),
                          static_cast<std::size_t>(from_start.main_data_available)),
              0)
        << where;
}

class WarmUpOfSeek : public testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { InitTelvar(); }
};

TEST_P(WarmUpOfSeek, LeavesTheEngineAsADecodeFromTheStart)
{
    const Bytes bytes = read_file(vector_path(GetParam()));
    RandomAccessMemory source(bytes);
    FrameIndex index(source);
    index.complete();
    const int channels = index.info().first.channels;

    EngineRun from_start;
    std::size_t decoded = 0;
    for (std::size_t target = 1; target < index.frame_count(); target += 3) {
        while (decoded < target)
            from_start.decode(bytes, index.frame(decoded++));
        const WarmUp warm_up = index.warm_up_for(target);
        ASSERT_LT(warm_up.first_output, target);
        EngineRun warmed;
        for (std::size_t i = warm_up.start; i < target; i++)
            warmed.decode(bytes, index.frame(i));
        expect_same_engine(from_start.engine(), warmed.engine(), channels,
                           "before frame " + std::to_string(target) + " of " + GetParam());
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, WarmUpOfSeek,
                         testing::Values("conformance/l1-fl8.bit", "conformance/l2-fl10.bit",
                                         "conformance/l3-compl.bit", "conformance/l3-si_block.bit",
                                         "conformance/l3-sin1k0db.bit",
                                         "conformance/M2L3_compl24.bit",
                                         "generated/shine-11025-stereo.mp3"));

}  // namespace
