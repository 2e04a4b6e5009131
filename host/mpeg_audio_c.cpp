// The C API: each call runs the C++ one and turns what it throws into a status and a message
// kept in the handle.
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "caller_mark.h"
#include "mpeg_audio.h"
#include "mpeg_audio.hpp"

// The handle that C callers hold. When opening throws, stream stays empty and the handle lives on
// just to carry message: guarded refuses it, mpa_error_message still reads it, and it must still
// be closed.
struct mpa_stream {
    std::optional<mpeg_audio::Stream> stream;
    std::string message;
    // Owns the strings whose pointers mpa_get_change and mpa_get_tag hand out. mpa_get_facts
    // replaces it, which ends the life of pointers given out before.
    std::optional<mpeg_audio::Facts> facts;
    // The handle's own fields are the stream's too: one call at a time, none from a callback.
    mutable CallerMark mark;
};

// Programs built against an earlier version pass options of this size.
static_assert(sizeof(mpa_options) == 6 * sizeof(void*));

namespace {

// Runs f, keeping what it throws as the handle's message.
template <typename F>
mpa_status caught(mpa_stream& handle, F&& f)
{
    // No exception may cross into C. std::bad_alloc derives from std::exception, so its handler
    // has to come first or it would be reported as MPA_ERROR.
    try {
        f();
        return MPA_OK;
    } catch (const std::bad_alloc&) {
        handle.message = "out of memory";
        return MPA_ERROR_MEMORY;
    } catch (const std::exception& error) {
        handle.message = error.what();
        return MPA_ERROR;
    } catch (...) {
        handle.message = "unknown failure";
        return MPA_ERROR;
    }
}

// Runs f inside the handle (as a call that only looks at it: one that a callback may make); a
// call refused there leaves the message to the call that runs.
template <typename F>
mpa_status guarded(mpa_stream* handle, F&& f, bool only_looks = false)
{
    if (!handle || !handle->stream)
        return MPA_ERROR_ARGUMENT;
    // Built inside the try, so that InUseError is told apart from what f throws, but declared
    // outside it, so that the handle stays marked until f has returned.
    std::optional<CallerMark::Entry> entry;
    try {
        entry.emplace(only_looks ? handle->mark.look() : handle->mark.enter());
    } catch (const InUseError&) {
        return MPA_ERROR_IN_USE;
    }
    // After a success the message is thus empty. Text got from mpa_error_message has to be copied
    // before the next guarded call on the handle.
    handle->message.clear();
    return caught(*handle, [&] { f(*handle->stream); });
}

// Null options keep the C++ defaults. The callbacks hold mark by reference, which works because it
// sits in the heap-allocated handle that also owns the stream. Called from within caught, so a
// throw here becomes the open's status and message.
mpeg_audio::Options options_of(const mpa_options* options, CallerMark& mark)
{
    mpeg_audio::Options chosen;
    if (options) {
        chosen.gapless = options->gapless != 0;
        // Just 0 and 1 are accepted: a value of 2 makes the open fail with MPA_ERROR and a message
        // that names the 2.
        if (options->samples == MPA_SAMPLES_FLOAT32)
            chosen.samples = mpeg_audio::SampleType::float32;
        else if (options->samples != MPA_SAMPLES_INT16)
            throw mpeg_audio::Error("the options' samples " + std::to_string(options->samples) +
                                    " name no sample type: MPA_SAMPLES_INT16 (0) or "
                                    "MPA_SAMPLES_FLOAT32 (1)");
        // With no path set, the stream falls back to the default add-on.
        if (options->addon)
            chosen.addon = options->addon;
        // The function and its context are copied out one by one, so the callback doesn't depend
        // on the caller's options struct after the open returns.
        if (const mpa_detailed_diagnostic_function detailed = options->detailed_diagnostics) {
            void* const context = options->diagnostics_context;
            chosen.detailed_diagnostics = [detailed, context, &mark](
                                              const mpeg_audio::Diagnostic& diagnostic) {
                // A C string needs a terminator, which the copy supplies. The copy and told end
                // with this call, so the callback must copy what it wants to keep.
                const std::string line(diagnostic.line);
                const auto& frame = diagnostic.frame;
                const mpa_diagnostic told{line.c_str(),
                    diagnostic.source == mpeg_audio::DiagnosticSource::reader ? MPA_FROM_READER
                                                                              : MPA_FROM_DECODER,
                    frame.has_value(), frame ? frame->frame : 0, frame ? frame->seconds : 0,
                    frame ? frame->byte_offset : 0};
                mark.calling_out([&] { detailed(context, &told); });
            };
        }
        // Independent of the detailed callback: both can be set, and they share one context. With
        // this one null, the stream writes its lines to standard error.
        if (const mpa_diagnostic_function diagnostics = options->diagnostics) {
            void* const context = options->diagnostics_context;
            chosen.diagnostics = [diagnostics, context, &mark](std::string_view line) {
                const std::string text(line);
                mark.calling_out([&] { diagnostics(context, text.c_str()); });
            };
        }
    }
    return chosen;
}

// Opens in two steps: the handle goes to the caller first, then the stream is built in it. So a
// failed open can leave a non-null *out holding the message, and callers must close it whatever
// the status.
template <typename Open>
mpa_status open_with(mpa_stream** out, Open&& open)
{
    if (!out)
        return MPA_ERROR_ARGUMENT;
    *out = nullptr;
    // Without a handle there is nowhere to keep a message, so this failure is told by the status
    // alone, with *out null.
    mpa_stream* handle = new (std::nothrow) mpa_stream;
    if (!handle)
        return MPA_ERROR_MEMORY;
    *out = handle;
    // Opening already reads and may call back. The stream is put in place only once open has
    // returned, so a guarded call made from such a callback finds none and gets
    // MPA_ERROR_ARGUMENT.
    const auto entry = handle->mark.enter();
    return caught(*handle, [&] { handle->stream.emplace(open(handle->mark)); });
}

// Bad arguments leave *out null, which mpa_close accepts, so a caller can close after any outcome.
mpa_status refuse(mpa_stream** out)
{
    if (out)
        *out = nullptr;
    return MPA_ERROR_ARGUMENT;
}

// capacity and *got count samples over all channels: in stereo, a capacity of 4096 holds 2048
// sample frames. Room for less than one frame, such as 1 in stereo or 0, is an error from the
// stream. *got is zeroed before the handle is entered, so a refused or failed read reports 0.
template <typename Sample>
mpa_status read_into(mpa_stream* stream, Sample* pcm, size_t capacity, size_t* got)
{
    if ((!pcm && capacity > 0) || !got)
        return MPA_ERROR_ARGUMENT;
    *got = 0;
    return guarded(stream, [&](mpeg_audio::Stream& decoded) {
        *got = decoded.read(std::span(pcm, capacity));
    });
}

// The read callback's failure value, the largest size_t; it has to be tested before the result is
// used as a count.
constexpr std::size_t READ_FAILED = static_cast<std::size_t>(-1);

mpa_version version_of(mpeg_audio::Version version)
{
    switch (version) {
    case mpeg_audio::Version::mpeg1:
        return MPA_MPEG1;
    case mpeg_audio::Version::mpeg2:
        return MPA_MPEG2;
    default:
        return MPA_MPEG25;
    }
}

mpa_vbr_header_kind kind_of(const std::optional<mpeg_audio::VbrHeader>& vbr)
{
    if (!vbr)
        return MPA_VBR_NONE;
    switch (vbr->kind) {
    case mpeg_audio::VbrHeaderKind::xing:
        return MPA_VBR_XING;
    case mpeg_audio::VbrHeaderKind::info:
        return MPA_VBR_INFO;
    default:
        return MPA_VBR_VBRI;
    }
}

// The facts that the handle keeps, learnt at the first call that needs them.
const mpeg_audio::Facts& known_facts(mpa_stream& handle, mpeg_audio::Stream& decoded)
{
    // For a seekable source the first call indexes the whole stream. For one read once, the facts
    // cover what has been read so far, and this copy stays as it is until mpa_get_facts replaces
    // it.
    if (!handle.facts)
        handle.facts.emplace(decoded.facts());
    return *handle.facts;
}

}  // namespace

extern "C" {

void mpa_options_init(mpa_options* options)
{
    if (options)
        *options = mpa_options{1, nullptr, nullptr, nullptr, MPA_SAMPLES_INT16, nullptr};
}

mpa_status mpa_open_file(const char* path, const mpa_options* options, mpa_stream** stream)
{
    if (!path)
        return refuse(stream);
    return open_with(stream,
        [&](CallerMark& mark) {
            // options_of runs inside the lambda, not before open_with, so that what it throws is
            // caught and kept in the handle.
            return mpeg_audio::Stream::open_file(path, options_of(options, mark));
        });
}

mpa_status mpa_open_memory(const void* bytes, size_t size, const mpa_options* options,
                           mpa_stream** stream)
{
    // A null pointer is let through with size 0, as an empty input for the stream to judge.
    if (!bytes && size > 0)
        return refuse(stream);
    return open_with(stream, [&](CallerMark& mark) {
        return mpeg_audio::Stream::open_memory(
            std::span(static_cast<const std::uint8_t*>(bytes), size), options_of(options, mark));
    });
}

mpa_status mpa_open_callbacks(mpa_read_function read, mpa_seek_function seek, void* context,
                              const mpa_options* options, mpa_stream** stream)
{
    if (!read)
        return refuse(stream);
    return open_with(stream, [&](CallerMark& mark) {
        mpeg_audio::ReadFunction reader = [read, context, &mark](std::span<std::uint8_t> into) {
            const std::size_t got =
                mark.calling_out([&] { return read(context, into.data(), into.size()); });
            if (got == READ_FAILED)
                throw mpeg_audio::Error("it returned (size_t)-1");
            return got;
        };
        mpeg_audio::SeekFunction seeker;
        // Without a seek function seeker stays empty; the stream then reads the source once, front
        // to back, mpa_can_seek gives 0 and mpa_seek fails.
        if (seek)
            seeker = [seek, context, &mark](std::uint64_t offset) {
                // The C callback returns 0 for success, the C++ one true.
                return mark.calling_out([&] { return seek(context, offset); }) == 0;
            };
        return mpeg_audio::Stream::open_callback(std::move(reader), std::move(seeker),
                                                 options_of(options, mark));
    });
}

void mpa_close(mpa_stream* stream)
{
    if (!stream)
        return;
    // A call that races the close itself uses the handle after it: none can be caught.
    try {
        // Closing from a callback, while a call is still running in the handle, does nothing: the
        // handle stays alive and has to be closed later. The entry ends with this block, before
        // the delete destroys the mark it refers to.
        const auto entry = stream->mark.enter();
    } catch (const InUseError&) {
        return;
    }
    delete stream;
}

const char* mpa_error_message(const mpa_stream* stream)
{
    return stream ? stream->message.c_str() : "no stream";
}

// Gives 0 for a null handle or a failed open; otherwise the rate settled when the stream was
// opened.
int mpa_sample_rate(const mpa_stream* stream)
{
    return stream && stream->stream ? stream->stream->sample_rate() : 0;
}

int mpa_channels(const mpa_stream* stream)
{
    return stream && stream->stream ? stream->stream->channels() : 0;
}

int mpa_can_seek(const mpa_stream* stream)
{
    return stream && stream->stream && stream->stream->can_seek();
}

mpa_status mpa_get_facts(mpa_stream* stream, mpa_facts* facts)
{
    if (!facts)
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](mpeg_audio::Stream& decoded) {
        // Learnt afresh at each call, because the lengths of a source read once are estimates
        // until it has been decoded to its end.
        const mpeg_audio::Facts& known = stream->facts.emplace(decoded.facts());
        const auto& vbr = known.vbr_header;
        // -1 means the header doesn't give the value. Widening to 64 bits keeps even 4294967295
        // distinct from it.
        const auto announced = [](const std::optional<std::uint32_t>& value) {
            return value ? static_cast<int64_t>(*value) : -1;
        };
        *facts = mpa_facts{version_of(known.version), known.layer, known.sample_rate,
            known.channels, static_cast<mpa_mode>(known.mode), known.bitrate_kbps, known.crc,
            known.variable_bitrate, known.average_bitrate_kbps, known.frames, known.samples,
            known.untrimmed_samples, known.encoder_delay.value_or(-1), known.padding.value_or(-1),
            known.tags.size(),
            kind_of(vbr),
            vbr ? announced(vbr->frames) : -1, vbr ? announced(vbr->bytes) : -1, known.estimated};
    });
}

mpa_status mpa_get_change(mpa_stream* stream, int kind, mpa_change* change)
{
    if (!change || (kind != MPA_FORMAT_CHANGE && kind != MPA_LAYER_CHANGE))
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](mpeg_audio::Stream& decoded) {
        const mpeg_audio::Facts& known = known_facts(*stream, decoded);
        const auto& found = kind == MPA_LAYER_CHANGE ? known.layer_change : known.format_change;
        *change = found ? mpa_change{1, found->sample, found->byte_offset, found->message.c_str()}
                        : mpa_change{0, 0, 0, ""};
    });
}

mpa_status mpa_get_damage(mpa_stream* stream, mpa_damage* damage)
{
    if (!damage)
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](mpeg_audio::Stream& decoded) {
        const mpeg_audio::Damage met = decoded.damage();
        *damage = mpa_damage{met.frames, met.first_seconds, met.first_byte_offset};
    }, true);
}

mpa_status mpa_get_tag(mpa_stream* stream, size_t index, mpa_tag* tag)
{
    if (!tag)
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](mpeg_audio::Stream& decoded) {
        const std::vector<mpeg_audio::Tag>& tags = known_facts(*stream, decoded).tags;
        // Indices start at 0: with two tags, 0 and 1 are valid, and 2 fails with "no tag number 2:
        // the stream has 2".
        if (index >= tags.size())
            throw mpeg_audio::Error("no tag number " + std::to_string(index) + ": the stream has " +
                                    std::to_string(tags.size()));
        const mpeg_audio::Tag& found = tags[index];
        *tag = mpa_tag{found.kind.c_str(), found.offset, found.size};
    });
}

mpa_status mpa_read(mpa_stream* stream, int16_t* pcm, size_t capacity, size_t* got)
{
    return read_into(stream, pcm, capacity, got);
}

mpa_status mpa_read_float(mpa_stream* stream, float* pcm, size_t capacity, size_t* got)
{
    return read_into(stream, pcm, capacity, got);
}

// Counts sample frames of the output, whatever the number of channels: at 44100 Hz, two seconds in
// is 88200. The end itself is a valid target; beyond it the call fails.
mpa_status mpa_seek(mpa_stream* stream, uint64_t sample_frame)
{
    return guarded(stream, [&](mpeg_audio::Stream& decoded) { decoded.seek(sample_frame); });
}

// Has no status to return, so 0 can mean the start, no stream or a handle in use. It enters with
// look, as a callback may.
uint64_t mpa_position(const mpa_stream* stream)
{
    if (!stream || !stream->stream)
        return 0;
    try {
        const auto entry = stream->mark.look();
        return stream->stream->position();
    } catch (const InUseError&) {
        return 0;
    }
}

}  // extern "C"
