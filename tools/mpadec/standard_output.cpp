/*
 * Flushes the C++ stream and then C's stdout, and checks both for errors.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "exit_status.h"

int flush_standard_output(int status)
{
    // Cleared so that an older error is not given as the reason.
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good())
        return status;
    const int why = errno;
    std::fprintf(stderr, "mpadec: cannot write standard output%s%s\n", why ? ": " : "",
                 why ? std::strerror(why) : "");
    return EXIT_INPUT_FAILED;
}
