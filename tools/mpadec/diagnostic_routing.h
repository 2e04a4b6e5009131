// Keeps the decoders' diagnostic lines out of the PCM and hands each to whoever decodes the
// input it belongs to. The add-on writes its lines to standard output and the engine to
// standard error, while mpadec may be writing PCM to standard output. The real standard output
// and standard error are first kept on descriptors of their own. The C streams stdout and
// stderr are then replaced, while the routing lasts, by streams that hand each whole line, in
// the thread that wrote it, to that thread's listener, or else to a sink. Quiet, descriptors 1
// and 2 lead to /dev/null, and the sink gets nothing; otherwise descriptor 1 leads to standard
// error for anything written past the C streams.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "unique_fd.h"

// Copies of the descriptors mpadec started with.
struct StandardStreams {
    UniqueFd output;
    UniqueFd error;
};
StandardStreams save_standard_streams();

class DiagnosticRouting {
public:
    enum class Mode { silenced, forwarded };
    using LineSink = std::function<void(std::string_view)>;

    // Lines without a listener go to sink only in Mode::forwarded; sink must outlive the
    // routing, and no other thread may use the C streams while the routing is made or undone.
    DiagnosticRouting(const StandardStreams& streams, Mode mode, LineSink sink);
    // Puts the C streams and descriptors 1 and 2 back.
    ~DiagnosticRouting();
    DiagnosticRouting(const DiagnosticRouting&) = delete;
    DiagnosticRouting& operator=(const DiagnosticRouting&) = delete;

    // While one lives, the lines the calling thread writes go to its handler, in either mode;
    // at its end a last line left without its newline goes out.
    class Listener {
    public:
        Listener(DiagnosticRouting& routing, LineSink handler);
        ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

    private:
        DiagnosticRouting& routing;
        LineSink handler;
    };

private:
    static ssize_t write_text(void* routing, const char* text, std::size_t size);
    void take_text(std::string_view text);
    void pass_on(std::string_view line) const;
    void flush_pending() const;

    const StandardStreams& streams;
    Mode mode;
    LineSink sink;
    std::FILE* original_output = nullptr;
    std::FILE* original_error = nullptr;
    std::FILE* line_output = nullptr;
    std::FILE* line_error = nullptr;
};
