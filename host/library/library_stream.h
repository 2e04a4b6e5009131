// The library's stream inside: what the C API (mpeg_audio.h) hands out behind its handle, over
// the host's data path. Nothing here is exported; programs use the C API or the header-only C++
// layer over it (mpeg_audio.hpp).
//
// Every failure throws mpa_internal::Error, with its status. A stream that turns bad part-way
// first delivers every sample decoded before the fault; the read after them throws. Reads
// count samples, channel summed: the C API turns them into sample frames. A call on a stream
// while another thread's call on it runs is refused, and so is a call from inside a callback
// the stream makes, where it is half-way through its own call; there only position(),
// damage() and what the stream was opened as may be asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mpeg_audio.h"
#include "mpeg_audio.hpp"

namespace mpa_internal {

// A failure, with the C API's status for it.
class Error : public std::runtime_error {
public:
    Error(mpa_status code, const std::string& message) : std::runtime_error(message), code(code) {}
    mpa_status code;
};

// The values a stream tells and the options it is opened with are the C++ layer's own, which
// the C API turns into its structs.
using mpeg_audio::ChannelMode;
using mpeg_audio::Channels;
using mpeg_audio::Damage;
using mpeg_audio::DetailedDiagnosticFunction;
using mpeg_audio::Diagnostic;
using mpeg_audio::DiagnosticFunction;
using mpeg_audio::DiagnosticKind;
using mpeg_audio::DiagnosticSource;
using mpeg_audio::Facts;
using mpeg_audio::FloatPcmConsumer;
using mpeg_audio::FormatChange;
using mpeg_audio::FramePlace;
using mpeg_audio::MpegVersion;
using mpeg_audio::Options;
using mpeg_audio::PcmConsumer;
using mpeg_audio::ReadFunction;
using mpeg_audio::Rounding;
using mpeg_audio::SampleType;
using mpeg_audio::SeekFunction;
using mpeg_audio::Tag;
using mpeg_audio::VbrHeader;
using mpeg_audio::VbrHeaderKind;

class Decoder;

class Stream {
public:
    // Open reads the first frames, so that the format is known; it throws Error when the
    // input holds no decodable MPEG audio stream.
    static Stream open_file(const std::filesystem::path& path, const Options& options = {});
    // The bytes must outlive the stream.
    static Stream open_memory(std::span<const std::uint8_t> bytes, const Options& options = {});
    // Without a seek function the stream reads the input once, front to back, and cannot
    // seek; its facts are estimates until it has been read to the end.
    static Stream open_callback(ReadFunction read, SeekFunction seek = {},
                                const Options& options = {});

    Stream(Stream&&) noexcept;
    Stream& operator=(Stream&&) noexcept;
    ~Stream();

    int sample_rate() const;
    int channels() const;
    bool can_seek() const;
    SampleType sample_type() const;  // as the options chose

    // Scans the frame headers to the end of the input where the source can seek (once; later
    // calls answer at once), else estimates.
    const Facts& facts();

    // Fills the front of pcm with whole sample frames of interleaved samples (channels()
    // per frame) and returns the samples written, per channel and channel summed: a multiple
    // of channels(); 0 only at the end of the stream. A buffer smaller than one sample frame
    // is an error, and so is a buffer of the other sample type than sample_type().
    std::size_t read(std::span<std::int16_t> pcm);
    std::size_t read(std::span<float> pcm);

    // Moves to a sample frame: 0 is the first that read delivers, facts().samples the end.
    // Throws Error when the source cannot seek or the position lies past the end, and when
    // the stream is damaged so that nothing decodes from there on (the stream then stands at
    // its end). The lengths and positions count the frames that the headers show will decode:
    // in a damaged stream some of them may still not.
    void seek(std::uint64_t sample_frame);
    // The sample frame that the next read starts with.
    std::uint64_t position() const;
    // For a source read once, the input offset of the frame whose samples the next read
    // starts with, as the frame headers count samples; none at the end, before the first
    // frame, or where the frame lies too far back to be known still.
    std::optional<std::uint64_t> frame_offset() const;

    // The damaged frames that reading has met since the stream was opened or last sought, and
    // those the reader has left out so far.
    Damage damage() const;

    // Reads from the position to the end into consume, which gets exactly what read would
    // give, and then stands at the end. With more than one thread, a file or memory stream
    // of at least two segments is cut into segments of segment_frames sample frames (0: about
    // five seconds), each decoded on a decoder of its own after a seek to its start; at most
    // twice as many segments as threads are held at a time. Where a segment's first samples
    // differ from what the segment before it decoded there (a damaged stream loses a frame
    // that its headers do not show), or a segment fails, the rest is read on from the segment
    // before it, as one read from the start gives it. What consume throws goes on, once the
    // segments in flight have ended. A consumer of the other sample type than sample_type()
    // is refused with an Error before anything is read. Returns the segments joined to the
    // one before them: 0 where the stream was read serially throughout.
    std::uint64_t read_all(const PcmConsumer& consume, unsigned threads = 1,
                           std::uint64_t segment_frames = 0);
    std::uint64_t read_all(const FloatPcmConsumer& consume, unsigned threads = 1,
                           std::uint64_t segment_frames = 0);

private:
    // Decodes the stream on a fiber, reading what is ready between the bytes it is fed.
    friend class Decoder;
    struct State;
    explicit Stream(std::unique_ptr<State> state);
    // Decodes until a read gives a sample frame without decoding more, or the stream ends.
    void decode_ahead();
    // The sample frames a read gives without decoding more.
    std::uint64_t ready() const;
    // Drops the diagnostic lines from here on.
    void silence();
    // A stream of its own over the same source and frame index, for one segment of read_all,
    // whose diagnostic lines go to lines; empty where the source cannot be shared between
    // threads.
    std::optional<Stream> twin(DetailedDiagnosticFunction lines);
    // Says a decoder's diagnostic line of this stream where its lines go.
    void say(std::string_view line, DiagnosticKind kind) const;
    // read_all for either sample type; read_segments reads on this stream or, where it is
    // shareable and long enough, on twins too.
    template <typename Sample>
    std::uint64_t read_all_samples(const std::function<void(std::span<const Sample>)>& consume,
                                   unsigned threads, std::uint64_t segment_frames);
    template <typename Sample>
    std::uint64_t read_segments(const std::function<void(std::span<const Sample>)>& consume,
                                unsigned threads, std::uint64_t segment_frames);
    // Runs f as a call into the stream, which refuses a call from another thread meanwhile or
    // from inside a callback; call_out runs a callback.
    void inside(const std::function<void()>& f);
    void call_out(const std::function<void()>& f) const;
    // Stands at sample_frame with nothing more to read.
    void end_at(std::uint64_t sample_frame);
    std::unique_ptr<State> state;
};

}  // namespace mpa_internal
