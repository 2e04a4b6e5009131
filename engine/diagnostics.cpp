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

void engine_message(const EngineState& state, FrameFault fault, const char* format, ...)
{
    char line[LINE_ROOM];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (state.diagnostic_sink) {
        state.diagnostic_sink(fault, line, state.diagnostic_cookie);
    } else {
        std::fprintf(stderr, "%s\n", line);
    }
}
