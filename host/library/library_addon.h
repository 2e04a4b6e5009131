// Where the library finds the add-on image that decodes for it, and mpadec the add-on and its
// tag reader.
#pragma once

#include <filesystem>
#include <string>

namespace mpa_internal {

constexpr const char* ADDON_FILE_NAME = "audio_decoder_addon.so";

// A file of the add-on's folder: beside the running code (the shared library, or the program
// the static library is linked into), as in the build tree; else where the installation puts
// it, from that code's lib/ or bin/ folder, or at its installed place. Throws HostError that
// names what was looked for and where, then how_else, when none holds it.
std::filesystem::path find_installed_file(const char* file_name, const std::string& what,
                                          const std::string& how_else);

// The environment's MPA_ADDON, else the add-on image found as above.
std::filesystem::path default_addon_path();

}  // namespace mpa_internal
