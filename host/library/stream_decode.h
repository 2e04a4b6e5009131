// A library stream's decode from one frame on: the frames, the chunker that cuts them as
// mpadec cuts them, the add-on decoder of the part of the moment (a change of layer alone goes
// on with a new one) and the gapless trimmer behind it. The damage the decoders found since the
// decode began is counted here; what only a seek's warm-up makes its decoder say is dropped
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "addon_decoder.h"
#include "addon_image.h"
#include "chunker.h"
#include "damage_tally.h"
#include "gapless_trimmer.h"
#include "indexed_frames.h"
#include "stream_input.h"

namespace mpa_internal {

using namespace mpa_host;

// The add-on's decoders give floats; the library makes 16-bit samples of them as it is asked to.
constexpr SampleFormat DECODED = SampleFormat::float32;

// The floats of a decoder's buffer that belong to the stream.
struct DecodedPcm {
    std::span<const std::uint8_t> floats;
    int channels = 0;
    std::uint64_t frames = 0;  // the sample frames in floats
};

class StreamDecode {
public:
    // Takes a decoder's event that passes: a line, with the frame it is about where that is
    // known.
    using Events = std::function<void(const DecoderEvent& event)>;

    // From frame first on; after a seek the samples of frame first_output on are kept. The
    // input must outlive the decode. Reads no frame yet.
    StreamDecode(const StreamInput& input, std::size_t first,
                 std::optional<std::size_t> first_output);
    StreamDecode(const StreamDecode&) = delete;
    StreamDecode& operator=(const StreamDecode&) = delete;

    bool crc_words_wrong() { return chunks->crc_words_wrong(); }
    // Starts the first part's decoder, which decodes the first frame: its PCM format.
    const PcmFormat& start(std::shared_ptr<const AddonImage> image, bool check_crc,
                           Events events);
    // The trimmer of the decoded PCM, which writes it to sink, once the format is known.
    void trim(PcmSink& sink, int channels, const StreamInfo& info, bool gapless,
              std::uint64_t first_sample, SampleFormat samples);
    GaplessTrimmer& trimmer() { return *trimming; }

    // The next buffer of the part of the moment, or nothing at its end.
    std::optional<DecodedPcm> next();
    // At the end of a part, where only the layer changes, goes on with the next one: the
    // decoded sample where it starts (a decode from the start has given decoded_count); else
    // nothing.
    std::optional<std::uint64_t> next_part(const StreamInput& input, std::uint64_t decoded_count);

    // The decode started at the stream's first frame, and has yielded no sample yet.
    bool from_start_yielding_nothing() const { return from_start; }
    bool in_first_part() const { return first_part; }
    const DamageTally& damage() const { return damaged; }

private:
    void start_part_decoder();
    void take_event(const DecoderEvent& event);
    // A seek's decoder announces the format again, and refuses the back-steps of the frames
    // it decodes only to fill its reservoir, which a decode from the start does not refuse.
    bool only_warm_up_says(const DecoderEvent& event) const;

    std::unique_ptr<IndexedFrames> indexed;
    std::unique_ptr<Chunker> chunks;
    DamageTally damaged;
    std::optional<std::uint64_t> last_damaged;  // counted once however many lines it has
    // After a seek, the first frame whose samples are kept: the frames before it only fill the
    // decoder's reservoir. The decoders of later parts say all.
    std::optional<std::uint64_t> warm_up_end;
    std::shared_ptr<const AddonImage> image;
    bool check_crc = false;
    Events events;
    std::unique_ptr<AddonDecoder> decoder;
    std::unique_ptr<GaplessTrimmer> trimming;

    std::size_t part = 0;            // the frame the decoder's part starts with (indexed)
    bool first_part = true;          // the decoder decodes the stream's first part
    std::uint64_t part_start = 0;    // the chunker's samples before the part
    std::uint64_t part_written = 0;  // samples per channel the part's decoder gave, kept
    // Until it yields a sample: a stream that yields none is an error, as in mpadec.
    bool from_start = false;
};

}  // namespace mpa_internal
