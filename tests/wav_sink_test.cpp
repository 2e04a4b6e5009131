// The WAV sink on a file that can seek: its header is brought up to date as PCM is written,
// so that a run ended at any moment leaves a file that reads up to the last update.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "addon_test_host.h"
#include "wav_sink.h"

namespace {

std::uint32_t le32(const Bytes& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

TEST(WavSink, KeepsItsSizesCurrentWhileWriting)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("wav_sink_test_" + std::to_string(::getpid()) + ".wav");
    Bytes pcm(4000);
    for (std::size_t i = 0; i < pcm.size(); i++)
        pcm[i] = static_cast<std::uint8_t>(i * 7);
    {
        // An update at every write; the sink is dropped unfinished, as a killed run leaves it.
        WavSink sink(OutputFile(path), PcmFormat{44100, 2}, WavSink::Clock::duration::zero());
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
    std::filesystem::remove(path);
}

}  // namespace
