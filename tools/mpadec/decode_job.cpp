#include "decode_job.h"

#include <optional>

#include "counting_sink.h"
#include "counting_source.h"
#include "decode_pipeline.h"
#include "decoder_report.h"
#include "host_error.h"
#include "input_source.h"
#include "input_start.h"
#include "interruption.h"

namespace {

OutputFile open_output(const DecodeJob& job, const JobContext& context)
{
    if (job.output == STANDARD_STREAM)
        return OutputFile(context.standard_output, output_name(job.output));
    return OutputFile(job.output, context.no_clobber ? ExistingFile::keep : ExistingFile::replace);
}

}  // namespace

std::unique_ptr<PcmSink> open_job_sink(const DecodeJob& job, const JobContext& context,
                                       const PcmFormat& format)
{
    auto sink = open_pcm_sink(open_output(job, context), job.format, format);
    if (!context.progress)
        return sink;
    return std::make_unique<CountingSink>(
        std::move(sink), format,
        [progress = context.progress](double seconds) { progress->decoded(seconds); });
}

namespace {

// Drops the PCM, for a pass that only hears what the decoders say.
class DiscardingSink final : public PcmSink {
public:
    void write(std::span<const std::uint8_t>) override {}
    void finish() override {}
};

// Decodes the job's input into the sinks open_sink makes, saying what the scanner and the
// decoders say about it, and the damaged frames at the end, as a decode of it always does.
void decode_and_report(const DecodeJob& job, const JobContext& context, const SinkOpener& open_sink)
{
    FrameTracker tracker;
    const std::string name = input_name(job.input);
    const DiagnosticRouting::Listener listener(*context.routing, [&](std::string_view text) {
        const AttributedLine line = tracker.take_line(text);
        tracker.count_damage(line);
        if (context.notices && shown_decoder_line(line, context.verbose))
            context.notices->message(decoder_line_text(name, line, text, context.verbose));
    });
    const auto input = open_input(job.input);
    StartKeepingSource kept(*input);
    std::optional<CountingSource> counted;
    if (context.progress)
        counted.emplace(kept, [progress = context.progress](std::uint64_t bytes) {
            progress->advance(bytes);
        });
    ByteSource& source = counted ? static_cast<ByteSource&>(*counted) : kept;
    bool stream_found = false;
    try {
        decode_stream(source, context.image, [&](const PcmFormat& format) {
            stream_found = true;
            return open_sink(format);
        }, context.gapless, [] { return interruption() != 0; }, [&](const std::string& line) {
            if (context.notices)
                context.notices->message(about_input(job.input, line));
        }, &tracker);
    } catch (const Interrupted&) {
        throw;
    } catch (const HostError& error) {
        if (stream_found)
            throw;
        throw HostError(kept.explain(error.what()));
    }
    const DamageTally& damage = tracker.damage();
    if (damage.frames == 0)
        return;
    if (context.strict)
        throw HostError(damage_summary(damage));
    if (context.notices)
        context.notices->message(about_input(job.input, damage_summary(damage)));
}

}  // namespace

void run_decode_job(const DecodeJob& job, const JobContext& context)
{
    decode_and_report(job, context,
                      [&](const PcmFormat& format) { return open_job_sink(job, context, format); });
}

void report_decoder_lines(const DecodeJob& job, const JobContext& context)
{
    JobContext listening = context;
    listening.progress = nullptr;
    decode_and_report(job, listening,
                      [](const PcmFormat&) { return std::make_unique<DiscardingSink>(); });
}
