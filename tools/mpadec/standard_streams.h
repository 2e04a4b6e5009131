// The standard output and standard error mpadec started with, kept on descriptors of its own:
// PCM for the output "-" and mpadec's own lines go there.
#pragma once

#include "unique_fd.h"

struct StandardStreams {
    mpa_host::UniqueFd output;
    mpa_host::UniqueFd error;
};

// Throws HostError when the descriptors cannot be copied.
StandardStreams save_standard_streams();
