/*
 * Copies descriptors 1 and 2, so that the originals can be redirected while the copies still lead
 * where they did.
 */
#include "standard_streams.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host_error.h"

using namespace mpa_host;

namespace {

// Asking for 3 or higher keeps a copy off 0 to 2 even when one of those is closed.
UniqueFd duplicate(int descriptor)
{
    // Close-on-exec: the copies are mpadec's own.
    UniqueFd copy(::fcntl(descriptor, F_DUPFD_CLOEXEC, 3));
    if (!copy)
        throw HostError(std::string("cannot set up the standard streams: ") + std::strerror(errno));
    return copy;
}

}  // namespace

StandardStreams save_standard_streams()
{
    return {duplicate(STDOUT_FILENO), duplicate(STDERR_FILENO)};
}
