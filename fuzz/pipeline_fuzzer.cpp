// Arbitrary bytes through the whole of mpadec's data path: read in pieces of arbitrary sizes
// by the library (scanned, cut into chunks, decoded by the loaded add-on image, trimmed), and
// written as mpadec writes them, as WAV or raw PCM, to a real output file (in memory), the
// sink opened at the first PCM. Whatever the bytes, decoding must end with an error or
// without one; the sink, once opened, must get whole sample frames of the format
// it was opened with, nothing after it is finished, and be finished exactly once; and the
// file must hold what the sink was given, a WAV file under a header that counts it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chunk_cutter.h"
#include "dribble_source.h"
#include "host_error.h"
#include "mpeg_audio.hpp"
#include "output_file.h"
#include "pcm_file_sink.h"

using namespace mpa_host;

namespace {

struct SinkRecord {
    bool opened = false;
    bool wav = false;
    int finishes = 0;
    std::uint64_t bytes = 0;
};

// Checks what the pipeline hands the real sink, which it then passes on to.
class CheckingSink final : public PcmSink {
public:
    CheckingSink(std::unique_ptr<PcmSink> sink, const PcmFormat& format, SinkRecord& record)
        : sink(std::move(sink)),
          frame_bytes(2 * static_cast<std::size_t>(format.channels)),
          record(record)
    {
        if (format.channels < 1 || format.channels > 2 || format.frame_rate <= 0)
            std::abort();
        record.opened = true;
    }

    void write(std::span<const std::uint8_t> pcm) override
    {
        if (record.finishes > 0 || pcm.size() % frame_bytes != 0)
            std::abort();
        sink->write(pcm);
        record.bytes += pcm.size();
    }
    void finish() override
    {
        record.finishes++;
        sink->finish();
    }

private:
    std::unique_ptr<PcmSink> sink;
    std::size_t frame_bytes;
    SinkRecord& record;
};

// A file in memory, emptied for each input.
int output_file()
{
    static const int descriptor = ::memfd_create("pipeline_fuzzer_output", MFD_CLOEXEC);
    if (descriptor < 0 || ::ftruncate(descriptor, 0) != 0 || ::lseek(descriptor, 0, SEEK_SET) != 0)
        std::abort();
    return descriptor;
}

std::vector<std::uint8_t> contents(int descriptor)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(descriptor, 0, SEEK_END)));
    if (::pread(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    return bytes;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkCutter cutter({data, size});
    const bool gapless = cutter.choice(2) == 0;
    const auto kind = cutter.choice(2) == 0 ? PcmFileFormat::wav : PcmFileFormat::raw;
    DribbleSource source(cutter);
    SinkRecord record;
    const int descriptor = output_file();
    mpeg_audio::Options options;
    options.gapless = gapless;
    options.addon = MPA_ADDON_PATH;
    std::unique_ptr<PcmSink> sink;
    try {
        auto stream = mpeg_audio::Stream::open_callback(
            [&source](std::span<std::uint8_t> into) { return source.read(into); }, {}, options);
        const PcmFormat format{stream.sample_rate(), stream.channels()};
        std::vector<std::int16_t> block(4096);
        try {
            while (const std::size_t frames = stream.read(block)) {
                const std::size_t got = frames * static_cast<std::size_t>(format.channels);
                if (!sink) {
                    record.wav = kind == PcmFileFormat::wav;
                    sink = std::make_unique<CheckingSink>(
                        open_pcm_sink(OutputFile(descriptor, "output"), kind, format), format,
                        record);
                }
                sink->write({reinterpret_cast<const std::uint8_t*>(block.data()), got * 2});
            }
        } catch (const mpeg_audio::Error&) {
            // What was decoded before the failure stays.
        }
        if (sink)
            sink->finish();
    } catch (const mpeg_audio::Error&) {
        // A clear refusal is a fine answer to bad input.
    } catch (const OutputError&) {
        // The output has kept what reached it.
    }
    if (record.opened != (record.finishes == 1))
        std::abort();
    const auto file = contents(descriptor);
    const std::uint64_t header = record.wav ? 44 : 0;
    if (file.size() != (record.opened ? header + record.bytes : 0))
        std::abort();
    if (record.wav && (le32(file, 4) != file.size() - 8 || le32(file, 40) != record.bytes))
        std::abort();
    return 0;
}
