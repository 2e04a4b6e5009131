#include "decoder_report.h"

#include <cstdio>

namespace {

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

bool shown_decoder_line(const AttributedLine& line, bool verbose)
{
    return verbose || line.kind != DecoderLine::chatter;
}

std::string decoder_line_text(const std::string& input_name, const AttributedLine& line,
                              std::string_view text, bool verbose)
{
    std::string shown = input_name + ": ";
    if (verbose && line.frame)
        shown += "frame " + std::to_string(line.frame->index) + " (" +
                 seconds_text(static_cast<double>(line.frame->start_time) / 1e6) + "): ";
    return shown.append(text);
}

std::string damage_summary(const DamageTally& damage)
{
    const char* const noun = damage.frames == 1 ? " damaged frame" : " damaged frames";
    return std::to_string(damage.frames) + noun + ", the first at " +
           seconds_text(damage.first->seconds) + " (byte " +
           std::to_string(damage.first->byte_offset) + ")";
}
