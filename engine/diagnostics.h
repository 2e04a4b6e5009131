// The engine's diagnostic lines, each handed whole to the record's sink.
#pragma once

#include "engine.h"

// Formats one line (the format without its newline) and hands it to the record's sink;
// without one it goes to standard error with its newline, in one write.
void engine_message(const EngineState& state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
