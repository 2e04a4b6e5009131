#include "decode_job.h"

#include <optional>

#include "counting_source.h"
#include "decode_pipeline.h"
#include "input_source.h"
#include "interruption.h"

void run_decode_job(const DecodeJob& job, const JobContext& context)
{
    const auto input = open_input(job.input);
    std::optional<CountingSource> counted;
    if (context.progress)
        counted.emplace(*input, [progress = context.progress](std::uint64_t bytes) {
            progress->advance(bytes);
        });
    ByteSource& source = counted ? static_cast<ByteSource&>(*counted) : *input;
    decode_stream(source, context.image, [&](const PcmFormat& format) {
        OutputFile output = job.output == STANDARD_STREAM
                                ? OutputFile(context.standard_output, output_name(job.output))
                                : OutputFile(job.output);
        return open_pcm_sink(std::move(output), job.format, format);
    }, context.gapless, [] { return interruption() != 0; }, [&](const std::string& line) {
        if (context.notices)
            context.notices->message(about_input(job.input, line));
    });
}
