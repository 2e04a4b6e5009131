#include "describe.h"

#include <filesystem>
#include <optional>

#include "gapless_trimmer.h"
#include "host_error.h"
#include "info_json.h"
#include "info_text.h"
#include "input_ends.h"
#include "input_reader.h"
#include "input_source.h"
#include "input_start.h"
#include "interruption.h"
#include "job_plan.h"
#include "library_facts.h"
#include "reader_notes.h"
#include "stream_probe.h"

namespace {

struct Described {
    mpeg_audio::Facts facts;
    TagText tags;
    ReaderNotes notes;
};

// Hands each line of the reader to notice, and keeps those the notes sort.
ScanNotice noting(ReaderNotes& notes, const ScanNotice& notice)
{
    return [&notes, &notice](const std::string& line) {
        notes.take(line);
        notice(line);
    };
}

// A file through the library, whose frame index tells all without a decode.
Described described_file(const std::string& input, bool gapless, const std::filesystem::path& addon,
                         const ScanNotice& notice)
{
    InputReader reader(input, {}, InputReader::INDEX_BLOCK_BYTES);
    Described described;
    const ScanNotice noted = noting(described.notes, notice);
    mpeg_audio::Options options;
    options.gapless = gapless;
    options.addon = addon;
    options.detailed_diagnostics = [&noted](const mpeg_audio::Diagnostic& diagnostic) {
        if (diagnostic.source == mpeg_audio::DiagnosticSource::reader)
            noted(std::string(diagnostic.line));
    };
    try {
        mpeg_audio::Stream stream = reader.open(options);
        described.facts = stream.facts();
        // Nothing is decoded: the damage is what the scan of the headers left out.
        described.notes.damaged_frames = stream.damage().frames;
        described.tags = read_tag_text(input);
        return described;
    } catch (const mpeg_audio::Error& error) {
        if (interruption())
            throw Interrupted("interrupted");
        throw HostError(reader.explain(error.what()));
    }
}

// An input read once, front to back: the library knows its facts exactly only once it has
// decoded it to the end, so the frame headers are read here, and nothing is decoded.
Described described_once(const std::string& input, bool gapless, const ScanNotice& notice)
{
    ReaderNotes notes;
    const auto opened = open_input(input);
    StartKeepingSource start(*opened);
    // Standard input's tags are read from what the probe reads, a file's from the file.
    std::optional<EndsKeepingSource> ends;
    if (input == STANDARD_STREAM)
        ends.emplace(start);
    StreamInfo info;
    try {
        info = probe_stream(ends ? static_cast<ByteSource&>(*ends) : start, gapless,
                            noting(notes, notice));
    } catch (const Interrupted&) {
        throw;
    } catch (const HostError& error) {
        throw HostError(start.explain(error.what()));
    }
    mpeg_audio::Facts facts = facts_of(info);
    const OutputSpan span = output_span(info, gapless);
    facts.untrimmed_samples = info.samples;
    facts.samples = span.end - span.begin;
    notes.damaged_frames = info.left_out.frames;
    return {std::move(facts), ends ? read_tag_text(ends->ends()) : read_tag_text(input),
            std::move(notes)};
}

}  // namespace

Description describe(const std::string& input, bool json, bool gapless,
                     const std::filesystem::path& addon, ScanNotice notice)
{
    std::error_code error;
    const bool file = input != STANDARD_STREAM && std::filesystem::is_regular_file(input, error);
    const Described described = file ? described_file(input, gapless, addon, notice)
                                     : described_once(input, gapless, notice);
    const mpeg_audio::Facts& facts = described.facts;
    Description description{json ? info_json(input, facts, described.tags, described.notes)
                                 : info_text(input_name(input), facts, described.tags),
                            std::nullopt};
    // Decoding ends at a change of format and fails the input.
    if (facts.format_change)
        description.failure = facts.format_change->what_changes + "; decoding stops there";
    return description;
}
