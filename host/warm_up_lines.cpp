/*
 * Passes decoder lines on to the program's handler, dropping each format announcement but only the
 * first refused_step_backs refusals, so later refusals still get through.
 */
#include "warm_up_lines.h"

#include <utility>

#include "decoder_lines.h"

WarmUpLines::WarmUpLines(DiagnosticLines program, std::size_t refused_step_backs)
    : program(std::move(program)), refused_step_backs(refused_step_backs)
{
}

void WarmUpLines::operator()(std::string_view line)
{
    if (line.starts_with(FORMAT_ANNOUNCEMENT))
        return;
    if (refused_step_backs > 0 && line.starts_with(REFUSED_STEP_BACK)) {
        refused_step_backs--;
        return;
    }
    program(line);
}
