// Keeps the decoders' diagnostic lines out of the PCM and says which input each belongs to.
// The add-on writes its lines to standard output and the engine to standard error, while
// mpadec may be writing PCM to standard output. The real standard output and standard error
// are first kept on descriptors of their own. Quiet, descriptors 1 and 2 then lead to
// /dev/null. Otherwise the C streams stdout and stderr are replaced, while the routing lasts,
// by streams that hand each whole line to a sink, in the thread that wrote it, behind the name
// of the input that thread is decoding; descriptor 1 leads to standard error for anything
// written past the C streams.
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

    // Lines go to sink only in Mode::forwarded; sink must outlive the routing, and no other
    // thread may use the C streams while the routing is made or undone.
    DiagnosticRouting(const StandardStreams& streams, Mode mode, LineSink sink);
    // Puts the C streams and descriptors 1 and 2 back.
    ~DiagnosticRouting();
    DiagnosticRouting(const DiagnosticRouting&) = delete;
    DiagnosticRouting& operator=(const DiagnosticRouting&) = delete;

    // While one lives, the lines the calling thread writes are the input's (named as mpadec
    // names it); at its end a last line left without its newline goes out.
    class InputLabel {
    public:
        InputLabel(DiagnosticRouting& routing, std::string name);
        ~InputLabel();
        InputLabel(const InputLabel&) = delete;
        InputLabel& operator=(const InputLabel&) = delete;

    private:
        DiagnosticRouting& routing;
    };

private:
    static ssize_t write_text(void* routing, const char* text, std::size_t size);
    void take_text(std::string_view text);
    void pass_on(std::string_view line) const;
    void flush_pending() const;

    const StandardStreams& streams;
    LineSink sink;
    std::FILE* original_output = nullptr;
    std::FILE* original_error = nullptr;
    std::FILE* line_output = nullptr;
    std::FILE* line_error = nullptr;
};
