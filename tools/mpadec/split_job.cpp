#include "split_job.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "host_error.h"
#include "interruption.h"
#include "mpeg_audio.hpp"

using namespace mpa_host;

namespace {

// Thrown by the consumer once the end of the range asked for is written.
struct RangeWritten {};

// Writes in pieces of this many bytes, so that a stop asked for is heeded within one.
constexpr std::size_t WRITE_BYTES = 1 << 16;

}  // namespace

bool run_split_job(const DecodeJob& job, const JobContext& context, unsigned threads)
{
    std::error_code error;
    // Lines dated by their frames need the frame tracker of one decoder going through them.
    if (context.verbose || job.input == STANDARD_STREAM ||
        !std::filesystem::is_regular_file(job.input, error))
        return false;
    mpeg_audio::Options options = stream_options(context);
    const bool floats = options.samples == mpeg_audio::SampleType::float32;
    // What the stream says while it opens and scans its frames (the frame reader's notes on
    // damaged and cut frames among it) sends it to one thread, which says it in its place and
    // dates it. The segments' lines come without their frames; a stream whose decoders said
    // anything but their account of their own steps is heard again in one pass that says it all.
    bool scanning = true;
    bool noticed = false;
    bool said = false;
    options.detailed_diagnostics = [&](const mpeg_audio::Diagnostic& diagnostic) {
        if (diagnostic.kind != mpeg_audio::DiagnosticKind::format)
            (scanning ? noticed : said) = true;
    };
    std::optional<mpeg_audio::Stream> stream;
    std::uint64_t length = 0;
    try {
        stream.emplace(mpeg_audio::Stream::open_file(job.input, options));
        length = stream->facts().samples;
    } catch (const mpeg_audio::Error&) {
        return false;
    }
    scanning = false;
    if (noticed)
        return false;
    const std::uint64_t input_bytes = std::filesystem::file_size(job.input);
    const std::uint64_t total = std::max<std::uint64_t>(length, 1);
    const PcmFormat format{stream->sample_rate(), stream->channels(), decoded_samples(context)};
    const auto channels = static_cast<std::size_t>(format.channels);
    const FrameSpan span = frames_of(context.range, format.frame_rate);
    // A start past the end fails as one thread says it.
    if (span.first >= length)
        return false;
    stream->seek(span.first);
    const float gain = job_gain(job, context, *stream);

    std::unique_ptr<PcmSink> sink;
    std::uint64_t written = 0;
    std::uint64_t reported_bytes = 0;
    std::uint64_t to_write = span.end ? *span.end - span.first : UINT64_MAX;
    const std::uint64_t end = std::min(span.end.value_or(UINT64_MAX), length);
    const auto consume = [&](auto all) {
        const auto frames =
            static_cast<std::size_t>(std::min<std::uint64_t>(all.size() / channels, to_write));
        const auto pcm = all.first(frames * channels);
        to_write -= pcm.size() / channels;
        if (!sink)
            sink = open_job_sink(job, context, format, gain, end - span.first);
        const auto bytes = std::as_bytes(pcm);
        for (std::size_t at = 0; at < bytes.size(); at += WRITE_BYTES) {
            if (interruption())
                throw Interrupted("interrupted");
            const auto piece = bytes.subspan(at, std::min(WRITE_BYTES, bytes.size() - at));
            sink->write(
                std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
        }
        written += pcm.size() / channels;
        if (context.progress) {
            const std::uint64_t reached = input_bytes * std::min(written, total) / total;
            context.progress->advance(reached - reported_bytes);
            reported_bytes = reached;
        }
        if (to_write == 0)
            throw RangeWritten();
    };
    try {
        if (floats)
            stream->read_all(mpeg_audio::FloatPcmConsumer(consume), threads);
        else
            stream->read_all(mpeg_audio::PcmConsumer(consume), threads);
    } catch (const OutputError&) {
        throw;
    } catch (const RangeWritten&) {
        // The end of the range asked for: the rest is not read.
    } catch (const Interrupted&) {
        // Stopped as asked: the output holds what came before, finished.
        if (sink)
            sink->finish();
        return true;
    } catch (const mpeg_audio::Error& failure) {
        if (sink)
            sink->finish();
        report_decoder_lines(job, context);
        throw HostError(failure.what());
    }
    if (sink)
        sink->finish();
    if (said)
        report_decoder_lines(job, context);
    if (context.progress)
        context.progress->advance(input_bytes - reported_bytes);
    return true;
}
