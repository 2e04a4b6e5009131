/*
 * Picks the byte source for an input by comparing its name with STANDARD_STREAM.
 */
#include "input_source.h"

#include "job_plan.h"

using namespace mpa_host;

std::unique_ptr<ByteSource> open_input(const std::string& input)
{
    if (input == STANDARD_STREAM)
        return std::make_unique<StdinSource>();
    return std::make_unique<FileSource>(input);
}
