// Where the library finds the add-on image that decodes for it.
#pragma once

#include <filesystem>

// The environment's MPA_ADDON; else beside the library (the build tree), or where the
// installation puts it relative to the library: from the lib/ folder of the shared library,
// or from the bin/ folder of a program the static library is linked into; else at the place
// the installation put it. Throws HostError when none holds it.
std::filesystem::path default_addon_path();
