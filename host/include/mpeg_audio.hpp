// Decoding MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio streams to 16-bit or float
// PCM.
//
// A Stream decodes one stream, opened from a file, from memory or from a read callback. It
// tells what the stream is without decoding it, reads interleaved samples into the caller's
// buffer, 16-bit integers or 32-bit floats as the options choose (gapless by default: LAME's
// encoder delay and padding, and the decoder's own delay, are left out), and seeks to any
// sample frame exactly: what is read after a seek is, bit for bit, what reading from the
// start gives at that position.
//
// Every failure throws mpeg_audio::Error, whose message says what failed and why. A stream
// that turns bad part-way first delivers every sample decoded before the fault; the read
// after them throws. Any number of streams may be used at the same time, each by one thread
// at a time: a call on a stream while another thread's call on it runs is refused with an
// Error, and so is a call from inside a callback the stream makes (its diagnostics, a
// read_all consumer, a read or seek function), where the stream is half-way through its own
// call; there only position(), damage() and what the stream was opened as may be asked. A
// stream must not be destroyed from inside its callbacks.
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

#define MPEG_AUDIO_API __attribute__((visibility("default")))

namespace mpeg_audio {

class MPEG_AUDIO_API Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Version { mpeg1, mpeg2, mpeg25 };
enum class ChannelMode { stereo, joint_stereo, dual_channel, single_channel };

struct Tag {
    std::string kind;  // "ID3v2.3", "ID3v1", "APEv2", ...
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

enum class VbrHeaderKind { xing, info, vbri };

// The header frame an encoder put before the audio.
struct VbrHeader {
    VbrHeaderKind kind{};
    std::optional<std::uint32_t> frames;  // audio frames, the header frame not counted
    std::optional<std::uint32_t> bytes;
};

// Where the sampling rate or the channel count first changes, and reading ends with an Error;
// or where the layer first changes while they go on, and reading goes on from a new decoder,
// which decodes the frames after it as it would decode them alone.
struct FormatChange {
    std::uint64_t sample = 0;       // per channel, counted before gapless trimming
    std::uint64_t byte_offset = 0;  // of the first frame in the new format
    std::string message;            // the Error's at a change of format
    std::string what_changes;       // when and where what changes, without what reading does
};

// What a stream is, from its frame headers; nothing is decoded to learn it.
struct Facts {
    Version version{};
    int layer = 0;        // 1, 2 or 3
    int sample_rate = 0;  // Hz
    int channels = 0;     // 1 or 2
    ChannelMode mode{};
    int bitrate_kbps = 0;  // of the first audio frame
    bool crc = false;      // the first audio frame carries a CRC word
    bool variable_bitrate = false;
    double average_bitrate_kbps = 0;
    std::uint64_t frames = 0;  // audio frames, a VBR header frame not counted
    // Samples per channel that reading the whole stream delivers: after gapless trimming (when
    // the options ask for it and the stream says how), and before it.
    std::uint64_t samples = 0;
    std::uint64_t untrimmed_samples = 0;
    std::optional<int> encoder_delay;  // from a LAME tag
    std::optional<int> padding;
    std::vector<Tag> tags;  // those found so far; all of them once the stream has been scanned
    std::optional<VbrHeader> vbr_header;
    std::optional<FormatChange> format_change;
    std::optional<FormatChange> layer_change;
    // The lengths are an estimate from the VBR header (or the first frame and the input's
    // size), since the source could not be scanned before decoding: a pipe or a callback
    // without seeking, not yet read to its end.
    bool estimated = false;
};

// Reads into the front of a buffer; returns the bytes read, 0 only at the end of the input.
// Throwing reports a failed read.
using ReadFunction = std::function<std::size_t(std::span<std::uint8_t> into)>;
// Moves the read position to a byte offset from the start; false when it cannot.
using SeekFunction = std::function<bool(std::uint64_t offset)>;
// Takes one diagnostic line of the decoder (what it found wrong in the stream, and the
// format it found), without its newline, on the thread that called the stream.
using DiagnosticFunction = std::function<void(std::string_view line)>;

// Where a frame lies in the stream.
struct FramePlace {
    std::uint64_t frame = 0;  // among the audio frames, counted from 0 as facts().frames counts
    double seconds = 0;       // where its first sample plays, before gapless trimming
    std::uint64_t byte_offset = 0;
};

enum class DiagnosticSource {
    decoder,  // the add-on or its engine, about the frame it decodes
    reader,   // the frame reader, about what it passes over: a damaged frame, a cut last frame
};

// A diagnostic line with what is known of it.
struct Diagnostic {
    std::string_view line;  // without its newline
    DiagnosticSource source{};
    // The frame the decoder was decoding when it wrote the line; none before the first one.
    std::optional<FramePlace> frame;
};
using DetailedDiagnosticFunction = std::function<void(const Diagnostic& diagnostic)>;

// Damaged frames: those the decoder gave up on or repaired, each counted once however many
// lines it wrote about it, and those the reader left out.
struct Damage {
    std::uint64_t frames = 0;
    // Where the one nearest the start of the input lies, when there is one.
    double first_seconds = 0;
    std::uint64_t first_byte_offset = 0;
};

// Take, in order, the samples that read_all decodes: whole sample frames, interleaved. The
// stream's diagnostic lines go out in the calling thread, each segment's after its samples.
using PcmConsumer = std::function<void(std::span<const std::int16_t> pcm)>;
using FloatPcmConsumer = std::function<void(std::span<const float> pcm)>;

// What a stream's reads deliver. int16: exactly mpadec's output. float32: the same decode
// before it is cut to 16 bits, at 1.0 for full scale and never clipped, so that a loud master
// keeps its peaks above 1.0; each float times 32768, truncated toward zero and saturated to
// 16 bits, is the int16 sample; rounded to nearest, it matches an exact decoder's rounded
// output far more often. Lengths, positions and facts are the same for both.
enum class SampleType { int16, float32 };

struct Options {
    // Leave out the encoder's delay and padding that a LAME tag announces, and the decoder's
    // own delay; without, every decoded sample is kept.
    bool gapless = true;
    // The add-on image that decodes; empty: the one beside this library or at its installed
    // place.
    std::filesystem::path addon;
    // Where the stream's diagnostic lines go; empty: to standard error, each with its newline.
    // Lines that only a seek makes the decoder say are left out. What it throws is dropped.
    DiagnosticFunction diagnostics;
    // The samples read and read_all deliver, for the stream's life (the add-on's decoder keeps
    // the output format it was first given): a read into the other type throws Error.
    SampleType samples = SampleType::int16;
    // When set, takes the same lines in place of diagnostics, each with who wrote it and the
    // frame it is about.
    DetailedDiagnosticFunction detailed_diagnostics;
    // Check the CRC word of every protected frame: a frame that fails is damaged and decodes
    // to a frame of silence. A stream whose first frames all fail has CRC words its encoder
    // wrote wrong: a line says so, and they are not checked. false: CRC words are skipped.
    bool crc = true;
};

class MPEG_AUDIO_API Stream {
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
    // its end). Where the input fails under it, every read and seek after it throws the same
    // Error. The lengths and positions count the frames that the headers show will decode:
    // in a damaged stream some of them may still not.
    void seek(std::uint64_t sample_frame);
    // The sample frame that the next read starts with.
    std::uint64_t position() const;

    // The damaged frames that reading has met since the stream was opened or last sought, and
    // those the reader has left out so far.
    Damage damage() const;

    // Reads from the position to the end into consume, which gets exactly what read would
    // give, and then stands at the end. With more than one thread, a file or memory stream
    // of at least two segments is cut into segments of segment_frames sample frames (0: about
    // five seconds; never less than 576, the shortest frame), each decoded on a decoder of its
    // own after a seek to its start, on as many threads as the machine has cores at most; at
    // most twice as many segments as threads are held at a time. Where a segment's first samples
    // differ from what the segment before it decoded there (a damaged stream loses a frame
    // that its headers do not show), or a segment fails, the rest is read on from the segment
    // before it, as one read from the start gives it. What consume throws goes on, once the
    // segments in flight have ended. Afterwards, and after a consumer that throws, the stream
    // stands where the samples delivered end. A consumer of the other sample type than
    // sample_type() is refused with an Error before anything is read.
    void read_all(const PcmConsumer& consume, unsigned threads = 1,
                  std::uint64_t segment_frames = 0);
    void read_all(const FloatPcmConsumer& consume, unsigned threads = 1,
                  std::uint64_t segment_frames = 0);

private:
    struct State;
    explicit Stream(std::unique_ptr<State> state);
    // A stream of its own over the same source and frame index, for one segment of read_all,
    // whose diagnostic lines go to lines; empty where the source cannot be shared between
    // threads.
    std::optional<Stream> twin(DiagnosticFunction lines);
    // Says a decoder's diagnostic line of this stream where its lines go.
    void say(std::string_view line) const;
    // read_all for either sample type; read_segments reads on this stream or, where it is
    // shareable and long enough, on twins too.
    template <typename Sample>
    void read_all_samples(const std::function<void(std::span<const Sample>)>& consume,
                          unsigned threads, std::uint64_t segment_frames);
    template <typename Sample>
    void read_segments(const std::function<void(std::span<const Sample>)>& consume,
                       unsigned threads, std::uint64_t segment_frames);
    // Runs f as a call into the stream, which refuses a call from another thread meanwhile or
    // from inside a callback; call_out runs a callback.
    void inside(const std::function<void()>& f);
    void call_out(const std::function<void()>& f) const;
    // Stands at sample_frame with nothing more to read.
    void end_at(std::uint64_t sample_frame);
    std::unique_ptr<State> state;
};

}  // namespace mpeg_audio
