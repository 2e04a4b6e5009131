/*
 * Prints a usage error, with a pointer to --help where the error asks for it.
 */
#include "usage_error.h"

#include <cstdio>

#include "exit_status.h"

int report_usage_error(const UsageError& error)
{
    std::fprintf(stderr, "mpadec: %s\n", error.what());
    if (error.help_helps())
        std::fputs("Run mpadec --help to see the options.\n", stderr);
    return EXIT_USAGE;
}
