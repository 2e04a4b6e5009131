// A seek's decoder says things that only its warm-up makes it say: it announces the stream's
// format again, and it refuses the back-steps of the frames it decodes only to fill its
// reservoir ("Can't step back"), which a decode from the start does not refuse. Those lines
// are left out; every other line, about the stream's health, goes on.
#pragma once

#include <cstddef>
#include <string_view>

#include "addon_decoder.h"

class WarmUpLines {
public:
    // refused_step_backs: the frames the warm-up loses before its first decoded one.
    WarmUpLines(DiagnosticLines program, std::size_t refused_step_backs);

    void operator()(std::string_view line);

private:
    DiagnosticLines program;
    std::size_t refused_step_backs;
};
