// The engine's diagnostic lines, each handed whole to the record's sink.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "engine.h"

// Formats one line (the format without its newline) and hands it with fault to the record's
// sink; without one it goes to standard error with its newline, in one write.
void engine_message(const EngineState& state, FrameFault fault, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
