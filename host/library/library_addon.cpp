#include "library_addon.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "host_error.h"

namespace {

constexpr const char* ADDON_FILE_NAME = "audio_decoder_addon.so";

}  // namespace

std::filesystem::path default_addon_path()
{
    if (const char* named = std::getenv("MPA_ADDON"); named && *named)
        return named;
    Dl_info place{};
    if (dladdr(reinterpret_cast<const void*>(&default_addon_path), &place) == 0 || !place.dli_fname)
        throw HostError("cannot tell where the library lies to find the add-on image");
    std::error_code error;
    const std::filesystem::path module = std::filesystem::canonical(place.dli_fname, error);
    if (error)
        throw HostError("cannot find the library's own file to locate the add-on image: " +
                        error.message());
    const std::filesystem::path folder = module.parent_path();
    const std::filesystem::path places[] = {
        folder / ADDON_FILE_NAME,
        (folder / MPA_ADDON_FROM_LIB / ADDON_FILE_NAME).lexically_normal(),
        (folder / MPA_ADDON_FROM_BIN / ADDON_FILE_NAME).lexically_normal(),
        std::filesystem::path(MPA_ADDON_INSTALLED) / ADDON_FILE_NAME,
    };
    for (const auto& candidate : places)
        if (std::filesystem::exists(candidate, error))
            return candidate;
    throw HostError("cannot find the add-on image beside " + module.string() +
                    " nor in its installed place " MPA_ADDON_INSTALLED
                    "; name it in the options or in the environment's MPA_ADDON");
}
