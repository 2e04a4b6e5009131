// The engine's diagnostic lines, each handed whole to the record's sink.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "engine.h"

// Formats one line (the format without its newline) and hands it to sink with cookie;
// without a sink it goes to fallback with its newline, in one write.
void write_diagnostic(EngineDiagnosticSink sink, void* cookie, std::FILE* fallback,
                      const char* format, va_list arguments);

// Formats one line (the format without its newline) and hands it to the record's sink;
// without one it goes to standard error with its newline, in one write.
void engine_message(const EngineState& state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
