#include "decode_job.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "converting_sink.h"
#include "counting_sink.h"
#include "decoder_report.h"
#include "gain_sink.h"
#include "tag_text.h"
#include "host_error.h"
#include "input_reader.h"
#include "interruption.h"

using namespace mpa_host;

namespace {

OutputFile open_output(const DecodeJob& job, const JobContext& context)
{
    if (job.output == STANDARD_STREAM)
        return OutputFile(context.standard_output, output_name(job.output));
    return OutputFile(job.output, context.no_clobber ? ExistingFile::keep : ExistingFile::replace);
}

}  // namespace

SampleFormat decoded_samples(const JobContext& context)
{
    return context.samples == SampleFormat::int16 && !context.gain.changes_level() &&
                   context.dither == Dither::none
               ? SampleFormat::int16
               : SampleFormat::float32;
}

mpeg_audio::Options stream_options(const JobContext& context)
{
    mpeg_audio::Options options;
    options.gapless = context.gapless;
    options.addon = context.addon;
    options.crc = context.check_crc;
    options.samples = decoded_samples(context) == SampleFormat::float32
                          ? mpeg_audio::SampleType::float32
                          : mpeg_audio::SampleType::int16;
    options.rounding = context.rounding == Rounding::truncated ? mpeg_audio::Rounding::truncated
                                                               : mpeg_audio::Rounding::nearest;
    options.channels = context.channels;
    return options;
}

mpeg_audio::DetailedDiagnosticFunction shown_diagnostics(const DecodeJob& job,
                                                         const JobContext& context)
{
    if (!context.notices)
        return [](const mpeg_audio::Diagnostic&) {};
    return [&job, &context, name = input_name(job.input)](const mpeg_audio::Diagnostic& said) {
        if (said.source == mpeg_audio::DiagnosticSource::reader) {
            context.notices->message(about_input(job.input, std::string(said.line)));
            return;
        }
        if (const auto shown = shown_decoder_line(name, said, context.verbose))
            context.notices->message(*shown);
    };
}

float job_gain(const DecodeJob& job, const JobContext& context, mpeg_audio::Stream& stream)
{
    if (context.gain.replay_gain == ReplayGainMode::none)
        return input_gain(context.gain, {});
    ReplayGain tags;
    if (job.input != STANDARD_STREAM)
        tags = read_tag_text(job.input).replay_gain;
    return input_gain(context.gain, with_lame_tag(tags, stream.facts().lame_replay_gain));
}

std::unique_ptr<PcmSink> converted_for(std::unique_ptr<PcmSink> sink, const PcmFormat& decoded,
                                       const JobContext& context, float gain)
{
    if (decoded.samples != context.samples)
        sink = std::make_unique<ConvertingSink>(std::move(sink), context.samples, context.dither,
                                                context.rounding);
    if (gain != 1)
        sink = std::make_unique<GainSink>(std::move(sink), gain);
    return sink;
}

std::unique_ptr<PcmSink> open_job_sink(const DecodeJob& job, const JobContext& context,
                                       const PcmFormat& format, float gain,
                                       std::optional<std::uint64_t> expected_frames)
{
    const PcmFormat written{format.frame_rate, format.channels, context.samples};
    auto sink = converted_for(
        open_pcm_sink(open_output(job, context), job.format, written, expected_frames), format,
        context, gain);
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

// Opens the output for PCM of a format, scaled by a gain, of the sample frames given where
// they are known.
using SinkOpener =
    std::function<std::unique_ptr<PcmSink>(const PcmFormat&, float, std::optional<std::uint64_t>)>;

// Sample frames of one read: a stop asked for is heeded between reads, and an output that
// plays as it comes (a pipe, a terminal) gets each read at once: 100 ms of audio at the most.
constexpr std::size_t READ_SAMPLES = 4608;

std::size_t read_samples(int sample_rate)
{
    return std::clamp<std::size_t>(static_cast<std::size_t>(sample_rate) / 10, 1, READ_SAMPLES);
}

// After a decoding error the output is finished with what it holds; the decoding error is the
// one to report, not a second one on the way out.
void finish_quietly(const std::unique_ptr<PcmSink>& sink)
{
    if (!sink)
        return;
    try {
        sink->finish();
    } catch (...) {
    }
}

// The stream's damaged frames at its end: a line, or with --strict the failure.
JobOutcome report_damage(const mpeg_audio::Stream& stream, const DecodeJob& job,
                         const JobContext& context)
{
    const mpeg_audio::Damage damage = stream.damage();
    if (damage.frames == 0)
        return JobOutcome::decoded;
    if (context.strict)
        throw HostError(damage_summary(damage));
    if (context.notices)
        context.notices->message(about_input(job.input, damage_summary(damage)));
    return JobOutcome::damaged;
}

// Decodes the job's input, or the range asked for, into the sink open_sink makes at the first
// PCM, saying what the reader and the decoders say about it, and the damaged frames at the
// end. When decoding fails part-way, the PCM before the failure is written and the sink
// finished before the error goes on; a stop asked for ends the output there, finished.
JobOutcome decode_and_report(const DecodeJob& job, const JobContext& context,
                             const SinkOpener& open_sink)
{
    InputReader input(
        job.input, context.progress
                       ? InputReader::Progress([progress = context.progress](std::uint64_t bytes) {
                             progress->advance(bytes);
                         })
                       : InputReader::Progress());
    mpeg_audio::Options options = stream_options(context);
    options.detailed_diagnostics = shown_diagnostics(job, context);
    const SampleFormat decoded = decoded_samples(context);
    const bool floats = decoded == SampleFormat::float32;
    std::unique_ptr<PcmSink> sink;
    const auto failed = [&](const mpeg_audio::Error& error) {
        if (interruption())
            throw Interrupted("interrupted");
        throw HostError(sink ? error.what() : input.explain(error.what()));
    };
    std::optional<mpeg_audio::Stream> stream;
    try {
        stream.emplace(input.open(options));
    } catch (const mpeg_audio::Error& error) {
        failed(error);
    }
    const PcmFormat format{stream->sample_rate(), stream->channels(), decoded};
    const auto channels = static_cast<std::size_t>(format.channels);
    const std::size_t frame_size = frame_bytes(format);
    const FrameSpan span = frames_of(context.range, format.frame_rate);
    // Standard input cannot seek: what lies before the start is read and left out.
    std::uint64_t to_skip = span.first;
    std::uint64_t to_write = span.end ? *span.end - span.first : UINT64_MAX;
    std::uint64_t read_frames = 0;
    const std::size_t block_samples = read_samples(format.frame_rate) * channels;
    std::vector<std::int16_t> block(floats ? 0 : block_samples);
    std::vector<float> float_block(floats ? block_samples : 0);
    const auto* block_bytes = floats ? reinterpret_cast<const std::uint8_t*>(float_block.data())
                                     : reinterpret_cast<const std::uint8_t*>(block.data());
    // What the output will hold, where the stream's length is known before decoding.
    std::optional<std::uint64_t> expected_frames;
    try {
        const float gain = job_gain(job, context, *stream);
        if (stream->can_seek()) {
            const std::uint64_t length = stream->facts().samples;
            const std::uint64_t end = span.end ? std::min(*span.end, length) : length;
            expected_frames = end > span.first ? end - span.first : 0;
            if (span.first > 0) {
                if (span.first >= length)
                    throw HostError(start_past_the_end(context.range, length, format.frame_rate));
                stream->seek(span.first);
                to_skip = 0;
            }
        }
        while (to_write > 0 && !interruption()) {
            const std::size_t got = floats ? stream->read(float_block) : stream->read(block);
            if (got == 0)
                break;
            read_frames += got;
            const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(to_skip, got));
            const auto kept =
                static_cast<std::size_t>(std::min<std::uint64_t>(got - skipped, to_write));
            to_skip -= skipped;
            to_write -= kept;
            if (kept == 0)
                continue;
            if (!sink)
                sink = open_sink(format, gain, expected_frames);
            sink->write({block_bytes + skipped * frame_size, kept * frame_size});
        }
    } catch (const OutputError&) {
        // The output has kept what reached it; nothing more may be written to it.
        throw;
    } catch (const mpeg_audio::Error& error) {
        finish_quietly(sink);
        failed(error);
    } catch (...) {
        finish_quietly(sink);
        throw;
    }
    if (sink)
        sink->finish();
    // A start at the end of standard input leaves nothing either.
    if (!sink && span.first > 0 && !interruption())
        throw HostError(start_past_the_end(context.range, read_frames, format.frame_rate));
    return report_damage(*stream, job, context);
}

}  // namespace

JobOutcome run_decode_job(const DecodeJob& job, const JobContext& context)
{
    return decode_and_report(
        job, context,
        [&](const PcmFormat& format, float gain, std::optional<std::uint64_t> expected_frames) {
            return open_job_sink(job, context, format, gain, expected_frames);
        });
}

void report_decoder_lines(const DecodeJob& job, const JobContext& context)
{
    JobContext listening = context;
    listening.progress = nullptr;
    decode_and_report(job, listening, [](const PcmFormat&, float, std::optional<std::uint64_t>) {
        return std::make_unique<DiscardingSink>();
    });
}
