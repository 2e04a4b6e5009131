/*
 * Loads the add-on, looks up its factory functions and makes decoders through the one that fits
 * the request. Only the basic factory is required; the others stay null when the image lacks them,
 * and the instantiate functions test for that before calling. Each decoder carries a share of the
 * image in its deleter, so the image's code outlives it even if the caller lets go of its own
 * pointer.
 */
#include "addon_image.h"

#include <map>
#include <mutex>
#include <string>

#include "host_error.h"

namespace mpa_host {

AddonImage::AddonImage(const std::filesystem::path& path) : image(load_add_on(path.c_str()))
{
    if (image < 0)
        throw HostError(image_error_text());
    void* symbol = nullptr;
    if (get_image_symbol(image, MPEG_AUDIO_DECODER_FACTORY, B_SYMBOL_TYPE_TEXT, &symbol) != B_OK) {
        // Fetched before the unload, so that the message tells of the failed lookup whatever the
        // unload does to the error text.
        const std::string why = image_error_text();
        // A constructor that throws gets no destructor call, so the image has to be released here.
        unload_add_on(image);
        throw HostError("cannot use " + path.string() + " as the add-on image: " + why);
    }
    instantiate = reinterpret_cast<InstantiateDecoder>(symbol);
    if (get_image_symbol(image, MPEG_AUDIO_DECODER_FACTORY_WITH_DIAGNOSTICS, B_SYMBOL_TYPE_TEXT,
                         &symbol) == B_OK)
        instantiate_with_diagnostics = reinterpret_cast<InstantiateDecoderWithDiagnostics>(symbol);
    if (get_image_symbol(image, MPEG_AUDIO_DECODER_FACTORY_WITH_OPTIONS, B_SYMBOL_TYPE_TEXT,
                         &symbol) == B_OK)
        instantiate_with_options = reinterpret_cast<InstantiateDecoderWithOptions>(symbol);
    if (get_image_symbol(image, MPEG_AUDIO_DECODER_FACTORY_WITH_EVENTS, B_SYMBOL_TYPE_TEXT,
                         &symbol) == B_OK)
        instantiate_with_events = reinterpret_cast<InstantiateDecoderWithEvents>(symbol);
}

AddonImage::~AddonImage()
{
    unload_add_on(image);
}

std::shared_ptr<const AddonImage> shared_addon_image(const std::filesystem::path& path)
{
    static std::mutex guard;
    static std::map<std::filesystem::path, std::shared_ptr<const AddonImage>> loaded;
    // Held through the load as well: a second thread asking for the same path waits and then gets
    // the finished image instead of loading it twice.
    const std::lock_guard lock(guard);
    // This leaves a null entry for a new path. If the constructor throws, the entry stays null and
    // the next call tries again. Paths are compared as spelled, so two spellings of one file get
    // separate entries.
    auto& image = loaded[path];
    if (!image)
        image = std::make_shared<const AddonImage>(path);
    return image;
}

namespace {

HostError too_old(const char* lacking, const char* why)
{
    return HostError(std::string("the add-on image lacks ") + lacking + ", so " + why +
                     ": it is too old");
}

}  // namespace

DecoderPtr instantiate_decoder(std::shared_ptr<const AddonImage> image, GetNextChunk getNextChunk,
                               void* cookie, DiagnosticSink sink, void* sinkCookie,
                               uint32 option_flags)
{
    // Free format is taken where the image can: without, it refuses such frames as it always
    // has. The CRC check that a caller asks for cannot be left out so.
    if (!image->factory_with_options())
        option_flags &= ~DECODER_FREE_FORMAT;
    // Checked after the mask above: free format alone has become 0 and goes on to a factory
    // without options, while a CRC request is still set and throws.
    if (option_flags != 0 && !image->factory_with_options())
        throw too_old(MPEG_AUDIO_DECODER_FACTORY_WITH_OPTIONS, "it cannot check CRC words");
    if (sink && !image->factory_with_diagnostics())
        throw too_old(MPEG_AUDIO_DECODER_FACTORY_WITH_DIAGNOSTICS,
                      "its diagnostic lines would reach standard output");
    DecoderInterface* decoder = nullptr;
    // The factory with options also takes the sink, null or not, so it covers both cases; without
    // flags, the sink alone decides.
    if (option_flags != 0) {
        const DecoderOptions options{sizeof(DecoderOptions), option_flags};
        decoder = image->factory_with_options()(getNextChunk, cookie, sink, sinkCookie, &options);
    } else {
        decoder = sink ? image->factory_with_diagnostics()(getNextChunk, cookie, sink, sinkCookie)
                       : image->factory()(getNextChunk, cookie);
    }
    // The image is moved only now, since the factory calls above still needed it.
    return DecoderPtr(decoder, DecoderDeleter{std::move(image)});
}

DecoderPtr instantiate_decoder_with_events(std::shared_ptr<const AddonImage> image,
                                           GetNextChunk getNextChunk, void* cookie,
                                           FrameEventSink sink, void* sinkCookie,
                                           uint32 option_flags)
{
    if (!image->factory_with_events())
        throw too_old(MPEG_AUDIO_DECODER_FACTORY_WITH_EVENTS,
                      "it cannot say what happens to each frame");
    // Passed even when the flags are 0, and no flag is dropped on this path.
    const DecoderOptions options{sizeof(DecoderOptions), option_flags};
    DecoderInterface* decoder =
        image->factory_with_events()(getNextChunk, cookie, sink, sinkCookie, &options);
    return DecoderPtr(decoder, DecoderDeleter{std::move(image)});
}

}  // namespace mpa_host
