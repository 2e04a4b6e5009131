#include "describe.h"

#include <optional>

#include "host_error.h"
#include "info_json.h"
#include "info_text.h"
#include "input_ends.h"
#include "input_source.h"
#include "input_start.h"
#include "job_plan.h"
#include "stream_probe.h"
#include "tag_text.h"

Description describe(const std::string& input, bool json, bool gapless, ScanNotice notice)
{
    const auto opened = open_input(input);
    StartKeepingSource start(*opened);
    // A file's tags are read from the file, standard input's from what the probe reads.
    std::optional<EndsKeepingSource> ends;
    if (input == STANDARD_STREAM)
        ends.emplace(start);
    StreamInfo info;
    try {
        info = probe_stream(ends ? static_cast<ByteSource&>(*ends) : start, gapless,
                            std::move(notice));
    } catch (const Interrupted&) {
        throw;
    } catch (const HostError& error) {
        throw HostError(start.explain(error.what()));
    }
    const TagText tags = ends ? read_tag_text(ends->ends()) : read_tag_text(input);
    Description description{json ? info_json(input, info, tags)
                                 : info_text(input_name(input), info, tags),
                            std::nullopt};
    // Decoding ends at a change of format and fails the input.
    if (info.format_change)
        description.failure = info.format_change->message + "; decoding stops there";
    return description;
}
