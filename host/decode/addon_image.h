// The loaded add-on image, and decoders made by its factory.
#pragma once

#include <filesystem>
#include <memory>

#include "audio_decoder_addon.h"
#include "image.h"

namespace mpa_host {

class AddonImage;

// Deletes a decoder through its virtual destructor, and keeps the image that holds the
// decoder's code loaded until then.
struct DecoderDeleter {
    std::shared_ptr<const AddonImage> image;
    void operator()(DecoderInterface* decoder) const { delete decoder; }
};
using DecoderPtr = std::unique_ptr<DecoderInterface, DecoderDeleter>;

class AddonImage {
public:
    // Loads the image and finds its factory; throws HostError saying which failed and why.
    explicit AddonImage(const std::filesystem::path& path);
    ~AddonImage();
    AddonImage(const AddonImage&) = delete;
    AddonImage& operator=(const AddonImage&) = delete;

    InstantiateDecoder factory() const { return instantiate; }
    // Null for an image older than the factory that takes a diagnostic sink.
    InstantiateDecoderWithDiagnostics factory_with_diagnostics() const
    {
        return instantiate_with_diagnostics;
    }
    // Null for an image older than the factory that takes options.
    InstantiateDecoderWithOptions factory_with_options() const { return instantiate_with_options; }
    // Null for an image older than the factory that takes an event sink.
    InstantiateDecoderWithEvents factory_with_events() const { return instantiate_with_events; }

private:
    image_id image;
    InstantiateDecoder instantiate = nullptr;
    InstantiateDecoderWithDiagnostics instantiate_with_diagnostics = nullptr;
    InstantiateDecoderWithOptions instantiate_with_options = nullptr;
    InstantiateDecoderWithEvents instantiate_with_events = nullptr;
};

// The image at path, loaded at the first call for that path and kept loaded for the life of
// the process, so that streams on many threads share one image: loading and unloading it
// again around each stream would rerun its initialisation while another thread may still be
// running its code. Throws HostError as the constructor does (and loads again at the next call).
std::shared_ptr<const AddonImage> shared_addon_image(const std::filesystem::path& path);

// A new decoder pulling its chunks through getNextChunk with cookie, whose diagnostic lines go
// to sink with sinkCookie, or, without a sink, where the add-on writes them; option_flags are
// DecoderOptions flags, of which DECODER_FREE_FORMAT is dropped for an image without the
// factory that takes them. Throws HostError when a sink or another option is given and the
// image cannot take it.
DecoderPtr instantiate_decoder(std::shared_ptr<const AddonImage> image, GetNextChunk getNextChunk,
                               void* cookie, DiagnosticSink sink = nullptr,
                               void* sinkCookie = nullptr, uint32 option_flags = 0);
// A new decoder as above whose events all go to sink with sinkCookie as records. Throws
// HostError when the image is older than the factory that takes an event sink.
DecoderPtr instantiate_decoder_with_events(std::shared_ptr<const AddonImage> image,
                                           GetNextChunk getNextChunk, void* cookie,
                                           FrameEventSink sink, void* sinkCookie,
                                           uint32 option_flags);

}  // namespace mpa_host
