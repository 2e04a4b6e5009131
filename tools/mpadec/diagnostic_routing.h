// Keeps the decoders' diagnostic lines out of the PCM: the add-on writes its lines to standard
// output and the engine to standard error, while mpadec may be writing PCM to standard output.
// The real standard output and standard error are first kept on descriptors of their own;
// descriptors 1 and 2 then lead to /dev/null (quiet) or through a pipe to a line sink (the
// console, so that the lines never cut into a progress line).
#pragma once

#include <functional>
#include <string_view>
#include <thread>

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

    // Lines go to sink only in Mode::forwarded; sink must outlive the routing.
    DiagnosticRouting(const StandardStreams& streams, Mode mode, LineSink sink);
    // Points descriptors 1 and 2 back and hands on the last lines still on their way.
    ~DiagnosticRouting();
    DiagnosticRouting(const DiagnosticRouting&) = delete;
    DiagnosticRouting& operator=(const DiagnosticRouting&) = delete;

private:
    void forward_lines(int from);
    void pass_on(std::string_view line) const;

    const StandardStreams& streams;
    LineSink sink;
    std::thread forwarder;
};
