// Arbitrary bytes through the whole of mpadec's data path: read in pieces of arbitrary sizes,
// scanned, cut into chunks, decoded by the loaded add-on image, trimmed, written as WAV or raw
// PCM to a real output file (in memory). Whatever the bytes, decoding must end with a
// HostError or without one; the sink, once opened, must get whole sample frames of the format
// it was opened with, nothing after it is finished, and be finished exactly once; and the
// file must hold what the sink was given, a WAV file under a header that counts it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chunk_cutter.h"
#include "decode_pipeline.h"
#include "dribble_source.h"
#include "host_error.h"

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
        : sink(std::move(sink)), frame_bytes(2 * static_cast<std::size_t>(format.channels)),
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

// Loaded once: the image stays for the whole run, as in mpadec.
std::shared_ptr<const AddonImage> addon()
{
    static const auto image = std::make_shared<const AddonImage>(MPA_ADDON_PATH);
    return image;
}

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
    try {
        decode_stream(source, addon(), [&](const PcmFormat& format) {
            record.wav = kind == PcmFileFormat::wav;
            return std::make_unique<CheckingSink>(
                open_pcm_sink(OutputFile(descriptor, "output"), kind, format), format, record);
        }, gapless);
    } catch (const HostError&) {
        // A clear refusal is a fine answer to bad input.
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
