/*
 * Locates the add-on image from the path of the running executable, not the working directory,
 * trying the executable's own folder before the installed place.
 */
#include "addon_location.h"

#include "host_error.h"

namespace {

constexpr const char* ADDON_FILE_NAME = "audio_decoder_addon.so";

}  // namespace

std::filesystem::path find_addon()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw HostError("cannot find the running executable to locate the add-on image: " +
                        error.message());
    const std::filesystem::path beside = executable.parent_path() / ADDON_FILE_NAME;
    const std::filesystem::path installed =
        (executable.parent_path() / MPA_INSTALLED_ADDON_DIR / ADDON_FILE_NAME).lexically_normal();
    for (const auto& place : {beside, installed}) {
        // With the error code, a place that cannot be examined counts as absent instead of
        // throwing, and the search goes on.
        if (std::filesystem::exists(place, error))
            return place;
    }
    throw HostError("cannot find the add-on image: neither " + beside.string() + " nor " +
                    installed.string() + " exists (name it with --addon)");
}
