/*
 * Runs the frame scanner to the end before reading its info, then derives the duration from the
 * samples a gapless decode keeps.
 */
#include "stream_probe.h"

#include "gapless_trimmer.h"

StreamInfo probe_stream(ByteSource& source, ScanNotice notice)
{
    FrameScanner frames(source, std::move(notice));
    while (frames.next()) {
    }
    StreamInfo info = frames.info();
    // What a gapless decode writes.
    const OutputSpan span = output_span(info, true);
    info.duration_seconds = static_cast<double>(span.end - span.begin) / info.first.sample_rate;
    return info;
}
