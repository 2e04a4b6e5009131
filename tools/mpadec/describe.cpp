#include "describe.h"

#include "info_json.h"
#include "info_text.h"
#include "input_source.h"
#include "job_plan.h"
#include "stream_probe.h"

std::string describe(const std::string& input, bool json, ScanNotice notice)
{
    const auto source = open_input(input);
    const StreamInfo info = probe_stream(*source, std::move(notice));
    return json ? info_json(input, info) : info_text(input_name(input), info);
}
