#include "stream_probe.h"

#include "gapless_trimmer.h"

namespace {

// The figures of the frames counted so far.
struct AudioCount {
    std::uint64_t frames = 0;
    std::uint64_t samples = 0;
    bool variable_bitrate = false;
    double average_bitrate_kbps = 0;
};

AudioCount count_of(const StreamInfo& info)
{
    return {info.frames, info.samples, info.variable_bitrate, info.average_bitrate_kbps};
}

}  // namespace

StreamInfo probe_stream(ByteSource& source, bool gapless, ScanNotice notice)
{
    FrameScanner frames(source, std::move(notice));
    // A change of format ends what decoding gives, so the figures stop before it; the rest of
    // the stream is still read for its tags.
    AudioCount decodable;
    while (frames.next()) {
        if (!frames.info().format_change)
            decodable = count_of(frames.info());
    }
    StreamInfo info = frames.info();
    info.frames = decodable.frames;
    info.samples = decodable.samples;
    info.variable_bitrate = decodable.variable_bitrate;
    info.average_bitrate_kbps = decodable.average_bitrate_kbps;
    // What the decode writes.
    const OutputSpan span = output_span(info, gapless);
    info.duration_seconds = static_cast<double>(span.end - span.begin) / info.first.sample_rate;
    return info;
}
