/*
 * Drops lines by their prefix; once the expected number of refusals is used up, further ones pass.
 */
#include "warm_up_lines.h"

#include "decoder_lines.h"

bool WarmUpLines::passes(std::string_view line)
{
    if (line.starts_with(FORMAT_ANNOUNCEMENT))
        return false;
    if (refused_step_backs > 0 && line.starts_with(REFUSED_STEP_BACK)) {
        refused_step_backs--;
        return false;
    }
    return true;
}
