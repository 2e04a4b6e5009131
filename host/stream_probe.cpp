#include "stream_probe.h"

#include "frame_scanner.h"
#include "gapless_trimmer.h"

StreamInfo probe_stream(ByteSource& source)
{
    FrameScanner frames(source);
    while (frames.next()) {
    }
    StreamInfo info = frames.info();
    // What a gapless decode writes.
    const OutputSpan span = output_span(info, true);
    info.duration_seconds = static_cast<double>(span.end - span.begin) / info.first.sample_rate;
    return info;
}
