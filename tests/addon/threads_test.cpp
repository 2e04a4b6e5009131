// Decoders on different threads share only the read-only tables: the very first two of the
// image, made at the same moment, build them once and decode the same stream identically.
#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

#include "addon_test_host.h"

using namespace mpa_host;

namespace {

class Threads : public testing::TestWithParam<std::string> {};

TEST_P(Threads, FirstTwoDecodersMadeAtOnceDecodeTheSameStreamIdentically)
{
    const auto stream = vector_path("conformance/" + GetParam() + ".bit");
    std::barrier start(2);
    Bytes pcm[2];
    auto decode = [&](int which) {
        start.arrive_and_wait();
        pcm[which] = decode_stream_file(stream);
    };
    std::thread first(decode, 0);
    std::thread second(decode, 1);
    first.join();
    second.join();

    EXPECT_FALSE(pcm[0].empty());
    EXPECT_TRUE(pcm[0] == pcm[1]);
}

// Layer II keeps synthesis history per decoder; Layer III adds the bit reservoir and the
// filterbank overlap.
INSTANTIATE_TEST_SUITE_P(Streams, Threads, testing::Values("l2-fl11", "l3-si"));

}  // namespace
