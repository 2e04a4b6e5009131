// Arbitrary bytes through the whole of mpadec's data path: read in pieces of arbitrary sizes,
// scanned, cut into chunks, decoded by the loaded add-on image, trimmed, written to a sink.
// Whatever the bytes, decoding must end with a HostError or without one; the sink, once
// opened, must get whole sample frames of the format it was opened with, nothing after it
// is finished, and be finished exactly once.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "chunk_cutter.h"
#include "decode_pipeline.h"
#include "dribble_source.h"
#include "host_error.h"

namespace {

struct SinkRecord {
    bool opened = false;
    int finishes = 0;
};

class CheckingSink final : public PcmSink {
public:
    CheckingSink(const PcmFormat& format, SinkRecord& record)
        : frame_bytes(2 * static_cast<std::size_t>(format.channels)), record(record)
    {
        if (format.channels < 1 || format.channels > 2 || format.frame_rate <= 0)
            std::abort();
        record.opened = true;
    }

    void write(std::span<const std::uint8_t> pcm) override
    {
        if (record.finishes > 0 || pcm.size() % frame_bytes != 0)
            std::abort();
    }
    void finish() override { record.finishes++; }

private:
    std::size_t frame_bytes;
    SinkRecord& record;
};

// Loaded once: the image stays for the whole run, as in mpadec.
std::shared_ptr<const AddonImage> addon()
{
    static const auto image = std::make_shared<const AddonImage>(MPA_ADDON_PATH);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ChunkCutter cutter({data, size});
    const bool gapless = cutter.choice(2) == 0;
    DribbleSource source(cutter);
    SinkRecord record;
    try {
        decode_stream(source, addon(), [&](const PcmFormat& format) {
            return std::make_unique<CheckingSink>(format, record);
        }, gapless);
    } catch (const HostError&) {
        // A clear refusal is a fine answer to bad input.
    }
    if (record.opened != (record.finishes == 1))
        std::abort();
    return 0;
}
