#include "describe.h"

#include "info_json.h"
#include "info_text.h"
#include "host_error.h"
#include "input_source.h"
#include "input_start.h"
#include "job_plan.h"
#include "stream_probe.h"

Description describe(const std::string& input, bool json, bool gapless, ScanNotice notice)
{
    const auto opened = open_input(input);
    StartKeepingSource source(*opened);
    StreamInfo info;
    try {
        info = probe_stream(source, gapless, std::move(notice));
    } catch (const HostError& error) {
        throw HostError(source.explain(error.what()));
    }
    Description description{json ? info_json(input, info) : info_text(input_name(input), info),
                            std::nullopt};
    // Decoding ends at a change of format and fails the input.
    if (info.format_change)
        description.failure = info.format_change->message + "; decoding stops there";
    return description;
}
