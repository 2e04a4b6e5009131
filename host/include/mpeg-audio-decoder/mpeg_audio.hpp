/** @file mpeg_audio.hpp
 * Decoding MPEG-1, MPEG-2 and MPEG-2.5 Layer I, II and III audio streams to 16-bit or float
 * PCM, in C++: a header-only layer over the C API (mpeg_audio.h), which is the library's ABI,
 * so that no standard-library type crosses the library's boundary.
 *
 * A Stream decodes one stream, opened from a file, from memory or from a read function. It
 * tells what the stream is without decoding it, reads interleaved samples into the caller's
 * buffer, 16-bit integers or 32-bit floats as the options choose (gapless by default), and
 * seeks to any sample frame exactly: what is read after a seek is, bit for bit, what reading
 * from the start gives at that position. Lengths, positions and reads count sample frames (one
 * sample of each channel).
 *
 * Every failure of the library throws mpeg_audio::Error, with the C API's status and a message
 * that says what failed and why. What a function of the caller's throws passes through
 * unchanged, as its own type: a read or seek function's from the call that fails for it, as
 * for a failed read of the input (after the samples decoded before it have been read; later
 * reads throw an Error of MPA_ERROR_IO); a consumer's from the read_all it stops; a
 * diagnostics function's from the call that said the line, once that call has done its work
 * without the line. A stream that turns bad part-way first delivers every sample decoded
 * before the fault; the read after them throws, and so does every read after that until a
 * seek succeeds. Any number of streams may be used at the same time, each by one thread at a
 * time; the caller's functions run on the thread that called the stream. A call on a stream
 * while another thread's call on it runs is refused with an Error (MPA_ERROR_IN_USE), and so
 * is a call from inside one of the stream's callbacks, where the stream is half-way through
 * its own call; there only position(), damage() and what the stream was opened as may be
 * asked. A stream must not be destroyed from inside its callbacks.
 */
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "mpeg_audio.h"

namespace mpeg_audio {

/** A failure of the library: code() is the C API's status, what() the message. */
class Error : public std::runtime_error {
public:
    /** A failure with its status and message. */
    Error(mpa_status code, const std::string& message) : std::runtime_error(message), status(code)
    {
    }
    /** The C API's status: what kind of failure it is. */
    mpa_status code() const noexcept { return status; }

private:
    mpa_status status;
};

/** The MPEG version of a stream's frames (MPEG-2.5: the lowest rates, 8 to 12 kHz). */
enum class MpegVersion { mpeg1, mpeg2, mpeg25 };
/** The channel mode of a stream's first audio frame (single_channel: mono). */
enum class ChannelMode { stereo, joint_stereo, dual_channel, single_channel };

/** A tag (ID3v2, ID3v1, APEv2, ...) in the input. */
struct Tag {
    std::string kind;  ///< "ID3v2.3", "ID3v1", "APEv2", ...
    std::uint64_t offset = 0;  ///< bytes from the input's start
    std::uint64_t size = 0;    ///< bytes
};

/** Xing (variable bitrate), Info (Xing's of constant bitrate) or Fraunhofer's VBRI. */
enum class VbrHeaderKind { xing, info, vbri };

/** The header frame an encoder put before the audio. */
struct VbrHeader {
    VbrHeaderKind kind{};                 ///< which header
    std::optional<std::uint32_t> frames;  ///< audio frames, the header frame not counted
    std::optional<std::uint32_t> bytes;   ///< the stream's, as the header says it
};

/** Where the sampling rate or the channel count first changes, and reading ends with an Error;
 * or where the layer first changes while they go on, and reading goes on from a new decoder,
 * which decodes the frames after it as it would decode them alone. */
struct FormatChange {
    std::uint64_t sample = 0;       ///< sample frame, counted before gapless trimming
    std::uint64_t byte_offset = 0;  ///< of the first frame in the new format
    std::string message;            ///< the Error's at a change of format
    std::string what_changes;       ///< when and where what changes, without what reading does
};

/** The text of a stream's tags (ID3v2, APE, ID3v1) as `mpadec --info` shows it, in UTF-8;
 * each field where a tag gives it, from the first of ID3v2, APE and ID3v1 that does. */
struct TagText {
    std::optional<std::string> title;    ///< the title
    std::optional<std::string> artist;   ///< the artist
    std::optional<std::string> album;    ///< the album
    std::optional<unsigned> year;        ///< the year of the recording
    std::optional<std::string> track;    ///< "3", or "3/12" where the tag counts the tracks
    std::optional<std::string> genre;    ///< its name, a genre number named
    std::optional<std::string> comment;  ///< the comment
};

/** ReplayGain's figures of a LAME tag, each where the tag gives it. */
struct LameReplayGain {
    std::optional<double> track_gain_db;  ///< dB that bring the track to the reference loudness
    std::optional<double> album_gain_db;  ///< the same for its album
    std::optional<double> track_peak;     ///< the track's largest sample, 1.0 full scale
};

/** What a stream is, from its frame headers; nothing is decoded to learn it. */
struct Facts {
    MpegVersion mpeg_version{};  ///< of the first audio frame
    int layer = 0;        ///< 1, 2 or 3
    int sample_rate = 0;  ///< Hz
    int channels = 0;     ///< 1 or 2
    ChannelMode mode{};    ///< of the first audio frame
    int bitrate_kbps = 0;  ///< of the first audio frame
    bool crc = false;      ///< the first audio frame carries a CRC word
    bool variable_bitrate = false;    ///< the frames' bitrates differ
    double average_bitrate_kbps = 0;  ///< over the audio frames
    std::uint64_t frames = 0;  ///< audio frames, a VBR header frame not counted
    /** Sample frames that reading the whole stream delivers: after gapless trimming (when the
     * options ask for it and the stream says how), and before it. */
    std::uint64_t samples = 0;
    std::uint64_t untrimmed_samples = 0;  ///< see samples
    std::optional<int> encoder_delay;  ///< sample frames, from a LAME tag
    std::optional<int> padding;        ///< sample frames, from a LAME tag
    std::vector<Tag> tags;  ///< those found so far; all of them once the stream has been scanned
    std::optional<VbrHeader> vbr_header;        ///< when the stream has one
    LameReplayGain lame_replay_gain;            ///< of the LAME tag in the VBR header frame
    /** The tags' text: of the first ID3v2 tag and the last APE and ID3v1 tags (those at the
     * end of a file) read so far. */
    TagText tag_text;
    std::optional<FormatChange> format_change;  ///< where the sampling rate changes
    std::optional<FormatChange> layer_change;   ///< where the layer alone changes
    std::optional<FormatChange> channel_change;  ///< the stream's; the output's count holds
    /** The source could not be scanned before decoding (a pipe or a read function without
     * seeking, not yet read to its end): the lengths are an estimate from the VBR header's
     * frame count, or unknown (length_unknown); the tags, the changes and the bitrates are
     * those of what has been read so far. */
    bool estimated = false;
    /** Estimated, and nothing tells the lengths (no VBR header counts the frames): frames,
     * samples and untrimmed_samples are 0. */
    bool length_unknown = false;
};

/** Reads into the front of a buffer; returns the bytes read, 0 only at the end of the input.
 * Throwing reports a failed read. */
using ReadFunction = std::function<std::size_t(std::span<std::uint8_t> into)>;
/** Moves the read position to a byte offset from the start; false when it cannot. */
using SeekFunction = std::function<bool(std::uint64_t offset)>;
/** Takes one diagnostic line of the decoder (what it found wrong in the stream, and the
 * format it found), without its newline. */
using DiagnosticFunction = std::function<void(std::string_view line)>;

/** Where a frame lies in the stream. */
struct FramePlace {
    std::uint64_t frame = 0;  ///< among the audio frames, counted from 0 as Facts::frames counts
    double seconds = 0;       ///< where its first sample plays, before gapless trimming
    std::uint64_t byte_offset = 0;  ///< where it lies in the input
};

/** Who wrote a diagnostic line. */
enum class DiagnosticSource {
    decoder,  ///< the add-on or its engine, about the frame it decodes
    reader,   ///< the frame reader, about what it passes over: a damaged frame, a cut last frame
};

/** What a diagnostic line is about. */
enum class DiagnosticKind {
    note = MPA_NOTE,                    ///< anything else: the reader's notes, a call out of order
    format = MPA_FORMAT,                ///< the format the decoder found, or that it found none
    frame_lost = MPA_FRAME_LOST,        ///< a frame whose samples, or the rest of them, are lost
    frame_damaged = MPA_FRAME_DAMAGED,  ///< a frame with a value out of range, clamped
};

/** A diagnostic line with what is known of it; valid during the call that hands it out. */
struct Diagnostic {
    std::string_view line;  ///< without its newline
    DiagnosticSource source{};  ///< who wrote it
    /** The frame the decoder was decoding when it wrote the line; none before the first one. */
    std::optional<FramePlace> frame;
    DiagnosticKind kind{};  ///< what it is about
};
/** Takes one diagnostic line with what is known of it. */
using DetailedDiagnosticFunction = std::function<void(const Diagnostic& diagnostic)>;

/** Damaged frames: those the decoder gave up on or repaired, each counted once however many
 * lines it wrote about it, and those the reader left out. */
struct Damage {
    std::uint64_t frames = 0;  ///< how many
    /** Where the one nearest the start of the input lies, when there is one. */
    double first_seconds = 0;
    std::uint64_t first_byte_offset = 0;  ///< see first_seconds
};

/** Take, in order, the samples that read_all decodes: whole sample frames, interleaved. */
using PcmConsumer = std::function<void(std::span<const std::int16_t> pcm)>;
/** The same for a stream opened for float32 samples. */
using FloatPcmConsumer = std::function<void(std::span<const float> pcm)>;

/** What a stream's reads deliver. int16: exactly mpadec's output. float32: the same decode
 * before it is made 16-bit, at 1.0 for full scale and never clipped, so that a loud master
 * keeps its peaks above 1.0; each float times 32768, rounded as Options::rounding says and
 * saturated to 16 bits, is the int16 sample. Lengths, positions and facts are the same for
 * both. */
enum class SampleType { int16, float32 };

/** How the decoder's floats become 16-bit samples. nearest: rounded to nearest, halves away
 * from zero, which meets the full-accuracy test of ISO/IEC 11172-4 on every conformance
 * stream. truncated: cut toward zero, the add-on's own 16-bit samples bit for bit. */
enum class Rounding { nearest, truncated };

/** The output's channel count, which holds for the whole output. as_stream: the largest
 * count the frames of a file or a seekable source show, else the first frame's; a mono frame
 * in a stereo output is its samples in both channels, and a stereo frame in a mono output the
 * mean of its two channels, taken before the conversion to 16 bits. mono and stereo: that
 * count for every stream, so. left and right: mono, that channel of two (of a dual-channel
 * stream, its first or second language). */
enum class Channels { as_stream, mono, stereo, left, right };

/** How a stream is opened. */
struct Options {
    /** Leave out the encoder's delay and padding that a LAME tag announces, and the decoder's
     * own delay; without, every decoded sample is kept. */
    bool gapless = true;
    /** The add-on image that decodes; empty: the environment's MPA_ADDON, else the one beside
     * the library, else the installed one. */
    std::filesystem::path addon;
    /** Where the stream's diagnostic lines go; empty: the lines about the stream's health to
     * standard error. Lines that only a seek makes the decoder say are left out. */
    DiagnosticFunction diagnostics;
    /** The samples read and read_all deliver, for the stream's life: a read into the other
     * type throws Error. */
    SampleType samples = SampleType::int16;
    /** When set, takes the same lines in place of diagnostics, each with who wrote it and the
     * frame it is about. */
    DetailedDiagnosticFunction detailed_diagnostics;
    /** Check the CRC word of every protected frame: a frame that fails is damaged and decodes
     * to a frame of silence. A stream whose first frames all fail has CRC words its encoder
     * wrote wrong: a line says so, and they are not checked. false: CRC words are skipped. */
    bool crc = true;
    /** Of 16-bit samples; floats are never rounded. */
    Rounding rounding = Rounding::nearest;
    /** The output's channel count (see Channels). */
    Channels channels = Channels::as_stream;
};

/** What the Stream and the Decoder share; not part of the API. */
namespace detail {

// The caller's functions, called by the C API through the trampolines below; the first
// exception they threw: a read or seek function's, thrown when a call fails for it, and
// another's, thrown once the call that ran it has returned; and the thread that runs one,
// which tells a call refused from inside a callback from one refused for another thread.
struct Callbacks {
    ReadFunction read;
    SeekFunction seek;
    DiagnosticFunction diagnostics;
    DetailedDiagnosticFunction detailed_diagnostics;
    std::exception_ptr input_thrown;
    std::exception_ptr thrown;
    std::atomic<std::thread::id> calling_out{};

    static void keep(std::exception_ptr& slot, std::exception_ptr exception)
    {
        if (!slot)
            slot = std::move(exception);
    }
    // Runs f, one of the caller's functions, as a call out of the stream.
    template <typename F>
    static decltype(auto) out(void* context, F&& f)
    {
        auto& self = *static_cast<Callbacks*>(context);
        struct Restore {
            std::atomic<std::thread::id>& thread;
            std::thread::id was;
            ~Restore() { thread.store(was); }
        } restore{self.calling_out, self.calling_out.exchange(std::this_thread::get_id())};
        return f(self);
    }
    static std::size_t read_bytes(void* context, void* buffer, std::size_t size)
    {
        return out(context, [&](Callbacks& self) {
            try {
                return self.read(std::span(static_cast<std::uint8_t*>(buffer), size));
            } catch (...) {
                keep(self.input_thrown, std::current_exception());
                return static_cast<std::size_t>(-1);
            }
        });
    }
    static int seek_bytes(void* context, std::uint64_t offset)
    {
        return out(context, [&](Callbacks& self) {
            try {
                return self.seek(offset) ? 0 : -1;
            } catch (...) {
                keep(self.input_thrown, std::current_exception());
                return -1;
            }
        });
    }
    static void diagnose(void* context, const mpa_diagnostic* told)
    {
        out(context, [&](Callbacks& self) { self.tell(told); });
    }
    void tell(const mpa_diagnostic* told)
    {
        try {
            if (detailed_diagnostics) {
                Diagnostic diagnostic{told->line,
                                      told->source == MPA_FROM_READER
                                          ? DiagnosticSource::reader
                                          : DiagnosticSource::decoder,
                                      std::nullopt};
                if (told->has_frame)
                    diagnostic.frame = FramePlace{told->frame, told->seconds,
                                                  told->byte_offset};
                // A library older than the field says nothing of what a line is about.
                if (told->struct_size >= offsetof(mpa_diagnostic, kind) + sizeof told->kind)
                    diagnostic.kind = static_cast<DiagnosticKind>(told->kind);
                detailed_diagnostics(diagnostic);
            } else {
                diagnostics(told->line);
            }
        } catch (...) {
            keep(thrown, std::current_exception());
        }
    }

    // Throws what a function of the caller's threw, else the call's failure, which message
    // says.
    void check(mpa_status status, const char* message)
    {
        if (status != MPA_OK && input_thrown)
            std::rethrow_exception(std::exchange(input_thrown, nullptr));
        if (thrown)
            std::rethrow_exception(std::exchange(thrown, nullptr));
        if (status == MPA_ERROR_IN_USE)
            throw Error(status, calling_out.load() == std::this_thread::get_id()
                                    ? "the stream is in use: it was called from inside a "
                                      "callback it made (diagnostics, a consumer, a read or "
                                      "seek function)"
                                    : "the stream is in use by another thread: a stream takes "
                                      "one call at a time");
        if (status != MPA_OK)
            throw Error(status, message);
    }
};

// The C API's options for these, naming the add-on image addon, which outlives the open, and
// calling the diagnostics through callbacks.
inline mpa_options c_options(const Options& options, const std::string& addon,
                             Callbacks* callbacks)
{
    mpa_options chosen;
    mpa_options_init(&chosen, sizeof chosen);
    chosen.gapless = options.gapless;
    chosen.addon = addon.empty() ? nullptr : addon.c_str();
    if (options.diagnostics || options.detailed_diagnostics) {
        chosen.diagnostics = &Callbacks::diagnose;
        chosen.diagnostics_context = callbacks;
    }
    chosen.samples =
        options.samples == SampleType::float32 ? MPA_SAMPLES_FLOAT32 : MPA_SAMPLES_INT16;
    chosen.crc = options.crc;
    chosen.rounding =
        options.rounding == Rounding::truncated ? MPA_ROUND_TRUNCATE : MPA_ROUND_NEAREST;
    chosen.channels = static_cast<int>(options.channels);
    return chosen;
}

inline Facts facts_of(const mpa_facts& got)
{
    Facts facts;
    facts.mpeg_version = got.mpeg_version == MPA_MPEG1   ? MpegVersion::mpeg1
                         : got.mpeg_version == MPA_MPEG2 ? MpegVersion::mpeg2
                                                         : MpegVersion::mpeg25;
    facts.layer = got.layer;
    facts.sample_rate = got.sample_rate;
    facts.channels = got.channels;
    facts.mode = static_cast<ChannelMode>(got.mode);
    facts.bitrate_kbps = got.bitrate_kbps;
    facts.crc = got.crc != 0;
    facts.variable_bitrate = got.variable_bitrate != 0;
    facts.average_bitrate_kbps = got.average_bitrate_kbps;
    facts.frames = got.frames;
    facts.samples = got.samples;
    facts.untrimmed_samples = got.untrimmed_samples;
    if (got.encoder_delay >= 0)
        facts.encoder_delay = got.encoder_delay;
    if (got.padding >= 0)
        facts.padding = got.padding;
    if (got.vbr_header != MPA_VBR_NONE) {
        VbrHeader vbr;
        vbr.kind = got.vbr_header == MPA_VBR_XING   ? VbrHeaderKind::xing
                   : got.vbr_header == MPA_VBR_INFO ? VbrHeaderKind::info
                                                    : VbrHeaderKind::vbri;
        if (got.vbr_frames >= 0)
            vbr.frames = static_cast<std::uint32_t>(got.vbr_frames);
        if (got.vbr_bytes >= 0)
            vbr.bytes = static_cast<std::uint32_t>(got.vbr_bytes);
        facts.vbr_header = vbr;
    }
    facts.estimated = got.estimated != 0;
    facts.length_unknown = got.length_unknown != 0;
    const auto given = [](double value) {
        return std::isnan(value) ? std::nullopt : std::optional(value);
    };
    facts.lame_replay_gain = {given(got.lame_track_gain_db), given(got.lame_album_gain_db),
                              given(got.lame_track_peak)};
    const auto text = [](const char* value) {
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    facts.tag_text = {text(got.title),  text(got.artist),
                      text(got.album),  got.year != 0 ? std::optional(got.year) : std::nullopt,
                      text(got.track),  text(got.genre),
                      text(got.comment)};
    return facts;
}

// The facts of a handle of the C API, through its functions, each call's status checked.
template <typename Handle, typename Check>
Facts facts_through(Handle* handle, mpa_status (*get_facts)(Handle*, mpa_facts*),
                    mpa_status (*get_tag)(Handle*, std::size_t, mpa_tag*),
                    mpa_status (*get_change)(Handle*, int, mpa_change*), const Check& check)
{
    mpa_facts got{};
    got.struct_size = sizeof got;
    // What a library older than this header leaves unwritten says nothing.
    got.lame_track_gain_db = got.lame_album_gain_db = got.lame_track_peak =
        std::numeric_limits<double>::quiet_NaN();
    check(get_facts(handle, &got));
    // Out of memory here, as in the library, is an Error with its code.
    try {
        Facts facts = facts_of(got);
        for (std::size_t index = 0; index < got.tag_count; index++) {
            mpa_tag tag{};
            tag.struct_size = sizeof tag;
            check(get_tag(handle, index, &tag));
            facts.tags.push_back({tag.kind, tag.offset, tag.length});
        }
        const std::pair<mpa_change_kind, std::optional<FormatChange>*> changes[] = {
            {MPA_FORMAT_CHANGE, &facts.format_change},
            {MPA_LAYER_CHANGE, &facts.layer_change},
            {MPA_CHANNEL_CHANGE, &facts.channel_change}};
        for (const auto& [kind, slot] : changes) {
            mpa_change change{};
            change.struct_size = sizeof change;
            check(get_change(handle, kind, &change));
            if (change.found)
                *slot = FormatChange{change.sample, change.byte_offset, change.message,
                                     change.what_changes};
        }
        return facts;
    } catch (const std::bad_alloc&) {
        throw Error(MPA_ERROR_MEMORY, "out of memory");
    }
}

// The sample frames a buffer of samples holds whole: at least one.
inline std::size_t whole_frames(std::size_t samples, int channels)
{
    const auto per_frame = static_cast<std::size_t>(channels > 0 ? channels : 1);
    if (samples < per_frame)
        throw Error(MPA_ERROR_ARGUMENT, "a buffer of " + std::to_string(samples) +
                                            " samples holds no whole sample frame of " +
                                            std::to_string(per_frame) + " channels");
    return samples / per_frame;
}

}  // namespace detail

/** One open stream; movable, not copyable. */
class Stream {
public:
    /** Opens a file, reading its first frames so that the format is known; throws Error when
     * the input holds no decodable MPEG audio stream. A pipe by name is read once. */
    static Stream open_file(const std::filesystem::path& path, const Options& options = {})
    {
        Stream stream(options, {}, {});
        const std::string addon = options.addon.string();
        const mpa_options chosen = detail::c_options(options, addon, stream.callbacks.get());
        mpa_stream* opened = nullptr;
        // The open hands out the handle before take holds it: the arguments of one call are
        // evaluated in no set order.
        const mpa_status status = mpa_open_file(path.c_str(), &chosen, &opened);
        stream.take(opened, status);
        return stream;
    }
    /** Opens bytes in memory, which must outlive the stream. */
    static Stream open_memory(std::span<const std::uint8_t> bytes, const Options& options = {})
    {
        Stream stream(options, {}, {});
        const std::string addon = options.addon.string();
        const mpa_options chosen = detail::c_options(options, addon, stream.callbacks.get());
        mpa_stream* opened = nullptr;
        const mpa_status status = mpa_open_memory(bytes.data(), bytes.size(), &chosen, &opened);
        stream.take(opened, status);
        return stream;
    }
    /** Without a seek function the stream reads the input once, front to back, and cannot
     * seek; its facts are estimates until it has been read to the end. */
    static Stream open_callback(ReadFunction read, SeekFunction seek = {},
                                const Options& options = {})
    {
        if (!read)
            throw Error(MPA_ERROR_ARGUMENT, "no read function");
        const bool seeks = static_cast<bool>(seek);
        Stream stream(options, std::move(read), std::move(seek));
        const std::string addon = options.addon.string();
        const mpa_options chosen = detail::c_options(options, addon, stream.callbacks.get());
        mpa_stream* opened = nullptr;
        const mpa_status status = mpa_open_callbacks(
            &detail::Callbacks::read_bytes, seeks ? &detail::Callbacks::seek_bytes : nullptr,
            stream.callbacks.get(), &chosen, &opened);
        stream.take(opened, status);
        return stream;
    }

    int sample_rate() const { return mpa_sample_rate(handle.get()); }  ///< sample frames a second
    int channels() const { return mpa_channels(handle.get()); }  ///< samples a sample frame
    /** seek() can work: the source is a regular file, memory or has a seek function. */
    bool can_seek() const { return mpa_can_seek(handle.get()) != 0; }
    SampleType sample_type() const { return samples; }  ///< as the options chose

    /** Scans the frame headers to the end of the input where the source can seek (once; later
     * calls answer at once), else estimates. Valid until the next call of facts(). */
    const Facts& facts()
    {
        known.reset();
        return known.emplace(detail::facts_through(handle.get(), &mpa_get_facts, &mpa_get_tag,
                                                   &mpa_get_change,
                                                   [this](mpa_status status) { check(status); }));
    }

    /** Fills the front of pcm with whole sample frames of interleaved samples (channels() per
     * frame) and returns the sample frames written; 0 only at the end of the stream. A buffer
     * smaller than one sample frame is an error, and so is a buffer of the other sample type
     * than sample_type(). */
    std::size_t read(std::span<std::int16_t> pcm)
    {
        return read_frames(pcm, &mpa_read);
    }
    /** The same for a stream opened for float32 samples. */
    std::size_t read(std::span<float> pcm) { return read_frames(pcm, &mpa_read_float); }

    /** Moves to a sample frame: 0 is the first that read delivers, facts().samples the end.
     * Throws Error when the source cannot seek or the position lies past the end, and when
     * the stream is damaged so that nothing decodes from there on (the stream then stands at
     * its end). Where the input fails under it, every read and seek after it throws the same
     * Error. */
    void seek(std::uint64_t sample_frame) { check(mpa_seek(handle.get(), sample_frame)); }
    /** The sample frame that the next read starts with. */
    std::uint64_t position() const { return mpa_position(handle.get()); }

    /** The damaged frames that reading has met since the stream was opened or last sought, and
     * those the reader has left out so far. */
    Damage damage() const
    {
        mpa_damage got{};
        got.struct_size = sizeof got;
        check(mpa_get_damage(handle.get(), &got));
        return {got.frames, got.first_seconds, got.first_byte_offset};
    }

    /** Reads from the position to the end into consume, which gets exactly what read would
     * give, and then stands at the end; with more than one thread, decodes segments of
     * segment_frames sample frames (0: about five seconds) on threads of their own, as
     * mpa_read_all says. consume and the diagnostics run on the calling thread. Afterwards,
     * and after a consumer that throws, the stream stands where the samples delivered end. A
     * consumer of the other sample type than sample_type() is refused with an Error before
     * anything is read. */
    void read_all(const PcmConsumer& consume, unsigned threads = 1,
                  std::uint64_t segment_frames = 0)
    {
        Consuming<std::int16_t> call{consume, *callbacks, channels()};
        check(mpa_read_all(handle.get(), &Consuming<std::int16_t>::take, &call, threads,
                           segment_frames));
    }
    /** The same for a stream opened for float32 samples. */
    void read_all(const FloatPcmConsumer& consume, unsigned threads = 1,
                  std::uint64_t segment_frames = 0)
    {
        Consuming<float> call{consume, *callbacks, channels()};
        check(mpa_read_all_float(handle.get(), &Consuming<float>::take, &call, threads,
                                 segment_frames));
    }
    /** The segments the last read_all joined, as mpa_joined_segments says. */
    std::uint64_t joined_segments() const { return mpa_joined_segments(handle.get()); }

    /** The C API's handle, owned by this Stream, for a call the C++ layer does not wrap. */
    mpa_stream* c_handle() const { return handle.get(); }

private:
    // One read_all's consumer, for the C API's.
    template <typename Sample>
    struct Consuming {
        const std::function<void(std::span<const Sample>)>& consume;
        detail::Callbacks& callbacks;
        int channels;

        static int take(void* context, const Sample* pcm, std::size_t frames)
        {
            auto& self = *static_cast<Consuming*>(context);
            return detail::Callbacks::out(&self.callbacks, [&](detail::Callbacks& callbacks) {
                try {
                    self.consume(
                        std::span(pcm, frames * static_cast<std::size_t>(self.channels)));
                    return 0;
                } catch (...) {
                    detail::Callbacks::keep(callbacks.thrown, std::current_exception());
                    return 1;
                }
            });
        }
    };

    struct Closer {
        void operator()(mpa_stream* stream) const { mpa_close(stream); }
    };

    Stream(const Options& options, ReadFunction read, SeekFunction seek)
        : callbacks(std::make_unique<detail::Callbacks>()), samples(options.samples)
    {
        callbacks->read = std::move(read);
        callbacks->seek = std::move(seek);
        callbacks->diagnostics = options.diagnostics;
        callbacks->detailed_diagnostics = options.detailed_diagnostics;
    }

    void take(mpa_stream* opened, mpa_status status)
    {
        handle.reset(opened);
        check(status);
    }

    void check(mpa_status status) const
    {
        callbacks->check(status, mpa_error_message(handle.get()));
    }

    template <typename Sample>
    std::size_t read_frames(std::span<Sample> pcm,
                            mpa_status (*read)(mpa_stream*, Sample*, std::size_t, std::size_t*))
    {
        std::size_t got = 0;
        check(read(handle.get(), pcm.data(), detail::whole_frames(pcm.size(), channels()), &got));
        return got;
    }

    std::unique_ptr<detail::Callbacks> callbacks;
    SampleType samples;
    std::unique_ptr<mpa_stream, Closer> handle;
    std::optional<Facts> known;
};


/** A whole stream decoded in one call: its samples, interleaved, with its format and facts. */
template <typename Sample>
struct Decoded {
    std::vector<Sample> samples;  ///< frames times channels of them
    int sample_rate = 0;          ///< Hz
    int channels = 0;             ///< 1 or 2
    Facts facts;
};

/** Opens a file, reads it to its end and closes it: every sample frame reading it gives, as
 * Sample (std::int16_t or float, whatever options.samples says), and its facts. Throws Error as
 * a Stream does; what decoded before a failure is lost with it. */
template <typename Sample = std::int16_t>
Decoded<Sample> decode_file(const std::filesystem::path& path, Options options = {})
{
    static_assert(std::is_same_v<Sample, std::int16_t> || std::is_same_v<Sample, float>);
    options.samples = std::is_same_v<Sample, float> ? SampleType::float32 : SampleType::int16;
    Stream stream = Stream::open_file(path, options);
    Decoded<Sample> decoded;
    decoded.sample_rate = stream.sample_rate();
    decoded.channels = stream.channels();
    decoded.facts = stream.facts();
    decoded.samples.reserve(static_cast<std::size_t>(decoded.facts.samples) *
                            static_cast<std::size_t>(decoded.channels));
    stream.read_all([&](std::span<const Sample> pcm) {
        decoded.samples.insert(decoded.samples.end(), pcm.begin(), pcm.end());
    });
    return decoded;
}

/** Decodes a stream whose bytes are handed to it (mpa_decoder), for a program that cannot hand
 * over a read function to be called: an event loop, a socket reader, a media framework. Feed
 * the bytes in pieces of any size as they arrive, and read PCM as soon as they decode to it,
 * all on the calling thread. It decodes as a Stream over a read function without seeking
 * does: the same samples, diagnostic lines, damage and facts, wherever the input is cut. A
 * frame's PCM comes out once the six frames after it have been fed, or at flush(). The
 * diagnostic lines go out during read() and format_known(). Errors, threads and callbacks as
 * for a Stream. Movable, not copyable. */
class Decoder {
public:
    /** Reads nothing yet: an add-on image that cannot be loaded fails the first read. */
    explicit Decoder(const Options& options = {})
        : callbacks(std::make_unique<detail::Callbacks>()), samples(options.samples)
    {
        callbacks->diagnostics = options.diagnostics;
        callbacks->detailed_diagnostics = options.detailed_diagnostics;
        const std::string addon = options.addon.string();
        const mpa_options chosen = detail::c_options(options, addon, callbacks.get());
        mpa_decoder* opened = nullptr;
        const mpa_status status = mpa_decoder_open(&chosen, &opened);
        handle.reset(opened);
        check(status);
    }

    /** Keeps a copy of the input's next bytes; throws Error once the input has been flushed. */
    void feed(std::span<const std::uint8_t> bytes)
    {
        check(mpa_decoder_feed(handle.get(), bytes.data(), bytes.size()));
    }
    /** The input has ended: the reads decode what is left, the last frames too, then give 0. */
    void flush() { check(mpa_decoder_flush(handle.get())); }
    /** After a discontinuity (a seek the caller made in the input): drops the bytes, PCM and
     * stream held and a failure, and decodes the bytes fed next as a new stream, positions
     * counted from 0. The options stay. */
    void reset()
    {
        check(mpa_decoder_reset(handle.get()));
        rate = 0;
        channel_count = 0;
    }

    /** Fills the front of pcm with whole sample frames of what the bytes fed so far decode to
     * and returns the sample frames written: 0 when more input is needed, or, once flushed, at
     * the end. The PCM decoded before a fault comes first; the read after it throws Error, and
     * so does every read after that until a reset. */
    std::size_t read(std::span<std::int16_t> pcm) { return read_frames(pcm, &mpa_decoder_read); }
    /** The same for a decoder opened for float32 samples. */
    std::size_t read(std::span<float> pcm) { return read_frames(pcm, &mpa_decoder_read_float); }

    /** Decodes as far as the bytes fed allow, to learn the format: false until the stream's
     * first frames are whole. Throws Error for an input that holds no MPEG audio (known at the
     * latest once flushed). */
    bool format_known()
    {
        if (rate == 0)
            check(mpa_decoder_get_format(handle.get(), &rate, &channel_count));
        return rate != 0;
    }
    int sample_rate() const { return rate; }        ///< 0 until format_known()
    int channels() const { return channel_count; }  ///< 0 until format_known()
    SampleType sample_type() const { return samples; }  ///< as the options chose
    /** The sample frame that the next read starts with: 0 is the first one read. */
    std::uint64_t position() const { return mpa_decoder_position(handle.get()); }

    /** Where in the input (bytes fed since the Decoder was made or last reset) the frame lies
     * whose samples the next read starts with, as the frame headers count samples; none until
     * the format is known, at the end, or where the reads lag more than 256 frames behind
     * the bytes fed. */
    std::optional<std::uint64_t> frame_offset() const
    {
        std::uint64_t offset = 0;
        if (mpa_decoder_frame_offset(handle.get(), &offset) != MPA_OK)
            return std::nullopt;
        return offset;
    }
    /** Of what has been fed so far, estimated until the end has been read: throws Error until
     * the format is known. Valid until the next call of facts(). */
    const Facts& facts()
    {
        known.reset();
        return known.emplace(detail::facts_through(handle.get(), &mpa_decoder_get_facts,
                                                   &mpa_decoder_get_tag,
                                                   &mpa_decoder_get_change,
                                                   [this](mpa_status status) { check(status); }));
    }
    /** The damaged frames that reading has met, and those the reader has left out so far. */
    Damage damage() const
    {
        mpa_damage got{};
        got.struct_size = sizeof got;
        check(mpa_decoder_get_damage(handle.get(), &got));
        return {got.frames, got.first_seconds, got.first_byte_offset};
    }

    /** The C API's handle, owned by this Decoder, for a call the C++ layer does not wrap. */
    mpa_decoder* c_handle() const { return handle.get(); }

private:
    struct Closer {
        void operator()(mpa_decoder* decoder) const { mpa_decoder_close(decoder); }
    };

    void check(mpa_status status) const
    {
        callbacks->check(status, mpa_decoder_error_message(handle.get()));
    }

    template <typename Sample>
    std::size_t read_frames(std::span<Sample> pcm,
                            mpa_status (*read)(mpa_decoder*, Sample*, std::size_t, std::size_t*))
    {
        if (!format_known())
            return 0;
        std::size_t got = 0;
        check(read(handle.get(), pcm.data(), detail::whole_frames(pcm.size(), channel_count),
                   &got));
        return got;
    }

    std::unique_ptr<detail::Callbacks> callbacks;
    SampleType samples;
    std::unique_ptr<mpa_decoder, Closer> handle;
    std::optional<Facts> known;
    int rate = 0;
    int channel_count = 0;
};

}  // namespace mpeg_audio
