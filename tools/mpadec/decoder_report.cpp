/*
 * Turns decoder diagnostics and damage counts into text; both public functions only return
 * strings, which the caller prints or throws, and share one format for seconds.
 */
#include "decoder_report.h"

#include <cstdio>

namespace {

std::string seconds_text(double seconds)
{
    // A text too long for the buffer is cut short, not written past its end.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

}  // namespace

std::optional<std::string> shown_decoder_line(const std::string& input_name,
                                              const mpeg_audio::Diagnostic& said, bool verbose)
{
    if (!verbose && said.kind == mpeg_audio::DiagnosticKind::format)
        return std::nullopt;
    std::string shown = input_name + ": ";
    // A line tied to no frame goes undated even when verbose.
    if (verbose && said.frame)
        shown += "frame " + std::to_string(said.frame->frame) + " (" +
                 seconds_text(said.frame->seconds) + "): ";
    return shown.append(said.line);
}

std::string damage_summary(const mpeg_audio::Damage& damage)
{
    const char* const noun = damage.frames == 1 ? " damaged frame" : " damaged frames";
    return std::to_string(damage.frames) + noun + ", the first at " +
           seconds_text(damage.first_seconds) + " (byte " +
           std::to_string(damage.first_byte_offset) + ")";
}
