/*
 * Passes PCM bytes unchanged to an output file; a failed write or flush goes to
 * keep_written_prefix with the sink's format.
 */
#include "raw_sink.h"

#include <utility>

#include "kept_prefix.h"

using namespace mpa_host;

RawSink::RawSink(OutputFile output, const PcmFormat& format)
    : file(std::move(output)),
      format(format)
{
}

void RawSink::write(std::span<const std::uint8_t> pcm)
{
    try {
        file.write(pcm);
    } catch (const OutputError& failure) {
        keep_what_was_written(failure);
    }
}

void RawSink::finish()
{
    try {
        // Flushing before the close sends a late failure of buffered bytes down the same path as a
        // failed write.
        file.flush();
    } catch (const OutputError& failure) {
        keep_what_was_written(failure);
    }
    file.close();
}

void RawSink::keep_what_was_written(const OutputError& failure)
{
    keep_written_prefix(file, failure, format, 0, {});
}
