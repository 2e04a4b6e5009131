/*
 * Formats printf-style messages into a fixed line buffer on the stack and hands each finished line
 * to the caller's sink, or prints it with a newline when no sink is set. engine_message takes the
 * sink and cookie from the record and passes its arguments on as a va_list.
 */
#include "diagnostics.h"

namespace {

// Longer than any message the engine writes; a longer one would be cut, not overrun.
constexpr int LINE_ROOM = 256;

}  // namespace

void set_diagnostic_sink(EngineState& state, EngineDiagnosticSink sink, void* cookie)
{
    state.diagnostic_sink = sink;
    state.diagnostic_cookie = cookie;
}

void write_diagnostic(EngineDiagnosticSink sink, void* cookie, std::FILE* fallback,
                      const char* format, va_list arguments)
{
    char line[LINE_ROOM];
    std::vsnprintf(line, sizeof line, format, arguments);
    if (sink) {
        // The line lives in this stack frame, so a sink that keeps it must copy it.
        sink(line, cookie);
    } else {
        std::fprintf(fallback, "%s\n", line);
    }
}

void engine_message(const EngineState& state, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write_diagnostic(state.diagnostic_sink, state.diagnostic_cookie, stderr, format, arguments);
    va_end(arguments);
}
