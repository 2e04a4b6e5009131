// One stream from its bytes to a PCM sink: frame scanner, chunker, one add-on decoder of its
// own, sink.
#pragma once

#include <functional>
#include <memory>

#include "addon_image.h"
#include "byte_source.h"
#include "frame_scanner.h"
#include "frame_tracker.h"
#include "pcm_sink.h"

using SinkOpener = std::function<std::unique_ptr<PcmSink>(const PcmFormat&)>;

// Opens the sink only at the first decoded PCM, so an input that holds no stream, or frames
// that decode to nothing (a failure), leaves no output behind. When decoding fails part-way,
// the PCM decoded before the failure is written and the sink finished, then the error goes on
// to the caller; so it does at a change of sampling rate or channel count, where the output
// ends. A change of layer alone goes on in the same output, from a new decoder that decodes
// the frames after it as it would decode them alone. When the sink fails (an OutputError),
// nothing more is written to it. Gapless, the encoder's delay and padding that LAME's tag
// announces are trimmed with the decoder's delay; without, every decoded sample of the
// stream's own frames is kept. Once stop_requested says so (it is asked
// before each block of PCM), decoding ends there and the sink is finished as at the end of the
// stream, so that it holds what was decoded. What the frame scanner passes over (a damaged
// frame, a cut last frame) goes to notice. A tracker, when given, follows the frames the
// decoders decode, and the frames left out are added to its damage.
void decode_stream(ByteSource& source, std::shared_ptr<const AddonImage> image,
                   const SinkOpener& open_sink, bool gapless = true,
                   const std::function<bool()>& stop_requested = {}, ScanNotice notice = {},
                   FrameTracker* tracker = nullptr);
