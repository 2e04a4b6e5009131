/*
 * Finds files that belong with the library by asking the dynamic loader where this code was loaded
 * from and trying places relative to that. The add-on's own lookup lets the environment override
 * this search.
 */
#include "library_addon.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

#include "host_error.h"

namespace mpa_internal {

using namespace mpa_host;

namespace {

// The file this code was loaded from. For the program itself the loader knows only the name
// it was started by, which may have been found on the PATH.
std::filesystem::path own_file()
{
    Dl_info place{};
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<const void*>(&own_file), &place, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
        !map)
        throw HostError("cannot tell where the library lies to find the add-on image");
    namespace fs = std::filesystem;
    std::error_code error;
    // An empty name from the loader means the main program, whose path the /proc link gives.
    // Resolving symbolic links makes the search start at the real file's folder, not the link's.
    const fs::path file = *map->l_name ? fs::canonical(map->l_name, error)
                                       : fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw HostError("cannot find the library's own file to locate the add-on image: " +
                        error.message());
    return file;
}

}  // namespace

std::filesystem::path find_installed_file(const char* file_name, const std::string& what,
                                          const std::string& how_else)
{
    const std::filesystem::path module = own_file();
    const std::filesystem::path folder = module.parent_path();
    // Order is precedence: the first place that holds the file wins.
    const std::filesystem::path places[] = {
        folder / file_name,
        (folder / MPA_ADDON_FROM_LIB / file_name).lexically_normal(),
        (folder / MPA_ADDON_FROM_BIN / file_name).lexically_normal(),
        std::filesystem::path(MPA_ADDON_INSTALLED) / file_name,
    };
    std::error_code error;
    // With an error code, exists returns false instead of throwing, so a place that cannot be
    // examined is passed over.
    for (const auto& candidate : places)
        if (std::filesystem::exists(candidate, error))
            return candidate;
    throw HostError("cannot find " + what + " beside " + module.string() +
                    " nor in its installed place " MPA_ADDON_INSTALLED + how_else);
}

std::filesystem::path default_addon_path()
{
    // An empty MPA_ADDON counts as unset. A path it names is returned without checking that it
    // exists.
    if (const char* named = std::getenv("MPA_ADDON"); named && *named)
        return named;
    return find_installed_file(ADDON_FILE_NAME, "the add-on image",
                               "; name it in the options or in the environment's MPA_ADDON");
}

}  // namespace mpa_internal
