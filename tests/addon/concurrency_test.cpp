// Many decoders made at the same moment on many threads, the first of them racing for the
// image's one-time table building, decode different streams side by side: each gives exactly
// the PCM that a lone decoder gives. make test also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <barrier>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

// Every layer, MPEG-1 and the lower rates, mono and stereo, short and mixed blocks.
const std::vector<std::string> STREAMS = {
    "conformance/l1-fl4.bit",           "conformance/l1-fl8.bit",
    "conformance/l2-fl13.bit",          "conformance/l2-fl14.bit",
    "conformance/l3-si_block.bit",      "conformance/l3-compl.bit",
    "conformance/M2L3_compl24.bit",     "generated/shine-8000-mono.mp3",
    "generated/shine-22050-stereo.mp3", "streams/l3-nonstandard-sin1k0db_lame_vbrtag.bit",
};
// Each stream is decoded by this many decoders at once.
constexpr std::size_t DECODERS_PER_STREAM = 3;

// This must be the program's only test: its decoders are the image's first.
TEST(Concurrency, DecodersMadeAtOnceOnManyThreadsDecodeAsALoneDecoderDoes)
{
    const std::size_t decoders = DECODERS_PER_STREAM * STREAMS.size();
    std::barrier start(static_cast<std::ptrdiff_t>(decoders));
    std::vector<Bytes> side_by_side(decoders);
    std::vector<std::string> failures(decoders);
    std::vector<std::thread> threads;
    for (std::size_t d = 0; d < decoders; d++) {
        threads.emplace_back([&, d] {
            start.arrive_and_wait();
            try {
                side_by_side[d] = decode_stream_file(vector_path(STREAMS[d % STREAMS.size()]));
            } catch (const std::exception& error) {
                failures[d] = error.what();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (std::size_t s = 0; s < STREAMS.size(); s++) {
        SCOPED_TRACE(STREAMS[s]);
        const Bytes alone = decode_stream_file(vector_path(STREAMS[s]));
        ASSERT_FALSE(alone.empty());
        for (std::size_t d = s; d < decoders; d += STREAMS.size()) {
            EXPECT_EQ(failures[d], "") << "decoder " << d;
            EXPECT_TRUE(side_by_side[d] == alone) << "decoder " << d;
        }
    }
}

}  // namespace
