// The C API, the library's ABI: each call runs the library's Stream and turns what it throws
// into a status and a message kept in the handle.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "c_handles.h"
#include "host_error.h"
#include "library_stream.h"

using namespace mpa_internal;
using namespace mpa_host;

namespace internal = mpa_internal;

// A handle can exist with no stream in it, so the calls test the optional as well as the pointer.
struct mpa_stream {
    std::optional<internal::Stream> stream;
    std::string message;
    // Filled by the first call that needs facts and replaced by each successful mpa_get_facts; a
    // seek leaves it as it is.
    std::optional<internal::Facts> facts;
    // The failure of the last read, which every read repeats until a seek succeeds.
    mpa_status read_failure = MPA_OK;
    std::string read_failure_message;
    // What the last mpa_read_all that ended joined.
    std::uint64_t joined_segments = 0;
    // The handle's own fields are the stream's too: one call at a time, none from a callback.
    mutable CallerMark mark;
};

namespace {

// Runs f on the handle's stream through inside. A null handle or one without a stream is refused
// before that, so no message is set for it. A call that passes only_looks must change nothing.
template <typename F>
mpa_status guarded(mpa_stream* handle, F&& f, bool only_looks = false)
{
    if (!handle || !handle->stream)
        return MPA_ERROR_ARGUMENT;
    return inside(
        *handle, [&] { f(*handle->stream); }, only_looks);
}

// A read, which fails again after a failure of the stream (not of the arguments, a refusal
// while the stream is in use or a consumer's stop, after which it reads on) until a seek
// succeeds.
template <typename F>
mpa_status read_guarded(mpa_stream* handle, F&& f)
{
    return guarded(handle, [&](internal::Stream& decoded) {
        // Thrown rather than returned, so that a repeated failure takes the same way out through
        // guarded as a fresh one and brings its own message again.
        if (handle->read_failure != MPA_OK)
            throw internal::Error(handle->read_failure, handle->read_failure_message);
        try {
            f(decoded);
        } catch (const internal::Error& error) {
            // For example, a read into too small a buffer leaves read_failure at MPA_OK, and the
            // next read with a proper buffer goes on.
            if (error.code != MPA_ERROR_ARGUMENT && error.code != MPA_ERROR_IN_USE &&
                error.code != MPA_ERROR_STOPPED) {
                handle->read_failure = error.code;
                handle->read_failure_message = error.what();
            }
            throw;
        } catch (const std::bad_alloc&) {
            // Lack of memory is not kept, so a later read may try again. This handler must stand
            // before the one for std::exception, the base of bad_alloc, which would keep it as
            // damage.
            throw;
        } catch (const std::exception& error) {
            // An exception that carries no mpa_status is kept as MPA_ERROR_DAMAGED for the reads
            // that follow; the status of this read is settled by inside, from the exception thrown
            // on.
            handle->read_failure = MPA_ERROR_DAMAGED;
            handle->read_failure_message = error.what();
            throw;
        }
    });
}

// Hands open the handle's mark as well as the options, since callbacks keep a reference to it. The
// handle must therefore stay at its address for as long as the stream lives.
template <typename Open>
mpa_status open_with(const mpa_options* options, mpa_stream** out, Open&& open)
{
    return open_handle(options, out, [&](mpa_stream& handle, const internal::Options& chosen) {
        handle.stream.emplace(open(chosen, handle.mark));
    });
}

// Refuses arguments before a handle is made, and nulls the caller's pointer so that it does not
// stay uninitialised.
mpa_status refuse(mpa_stream** out)
{
    if (out)
        *out = nullptr;
    return MPA_ERROR_ARGUMENT;
}

// The samples that a buffer of frames sample frames holds.
std::size_t samples_in(const internal::Stream& stream, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(stream.channels());
    // Dividing avoids the overflow that multiplying first would hide: with a 32-bit size_t and 2
    // channels the limit is 2147483647 frames, and 2147483648 would wrap to 0 samples. An open
    // stream knows its format, so channels is not 0.
    if (frames > std::numeric_limits<std::size_t>::max() / channels)
        throw internal::Error(MPA_ERROR_ARGUMENT, "a buffer of " + std::to_string(frames) +
                                                      " sample frames is larger than memory");
    return frames * channels;
}

template <typename Sample>
mpa_status read_into(mpa_stream* stream, Sample* pcm, size_t frames, size_t* frames_read)
{
    // A null buffer of 0 frames passes here and is left to Stream::read, which treats a buffer
    // smaller than one sample frame as an error.
    if ((!pcm && frames > 0) || !frames_read)
        return MPA_ERROR_ARGUMENT;
    *frames_read = 0;
    return read_guarded(stream, [&](internal::Stream& decoded) {
        // The stream counts samples, the C API sample frames: 1152 stereo frames make a span of
        // 2304, and 2304 samples read give 1152 again. The division is exact because read returns
        // a multiple of the channels.
        const std::size_t got = decoded.read(std::span(pcm, samples_in(decoded, frames)));
        *frames_read = got / static_cast<std::size_t>(decoded.channels());
    });
}

// A consumer that asked to stop, on its way out of read_all.
struct Stopped {};

template <typename Sample, typename Consumer>
mpa_status read_all_into(mpa_stream* stream, Consumer consume, void* context, unsigned threads,
                         uint64_t segment_frames)
{
    if (!consume)
        return MPA_ERROR_ARGUMENT;
    return read_guarded(stream, [&](internal::Stream& decoded) {
        // Cleared first, so that a run that fails or is stopped does not show the count of the run
        // before.
        stream->joined_segments = 0;
        const auto channels = static_cast<std::size_t>(decoded.channels());
        const std::function<void(std::span<const Sample>)> take = [&](std::span<const Sample> pcm) {
            // The mark knows that the consumer is running, so a call it makes on this handle can
            // be refused instead of entering a stream half-way through its work.
            const int stop = stream->mark.calling_out(
                [&] { return consume(context, pcm.data(), pcm.size() / channels); });
            // The consumer type of read_all returns nothing, so a stop has to leave by an
            // exception. Stopped does not derive from std::exception, which keeps it apart from
            // real failures.
            if (stop != 0)
                throw Stopped{};
        };
        try {
            stream->joined_segments = decoded.read_all(take, threads, segment_frames);
        } catch (const Stopped&) {
            // Translated inside read_guarded, which does not keep MPA_ERROR_STOPPED as a read
            // failure.
            throw internal::Error(MPA_ERROR_STOPPED, "the consumer stopped reading");
        }
    });
}

// The largest size_t, which no buffer's length reaches, so it cannot be mistaken for a count of
// bytes.
constexpr std::size_t READ_FAILED = static_cast<std::size_t>(-1);

// The facts that the handle keeps, learnt at the first call that needs them.
const internal::Facts& known_facts(mpa_stream& handle, internal::Stream& decoded)
{
    // Stream::facts may scan the input to its end, so the tag and change calls share one copy. For
    // a source read once these may be early estimates, which stay until mpa_get_facts.
    if (!handle.facts)
        handle.facts.emplace(decoded.facts());
    return *handle.facts;
}

#define MPA_STRING(x) #x
// Two macros are needed, as # does not expand its argument: this one expands the version numbers
// first, then 1, 2 and 3 become literals that join to "1.2.3".
#define MPA_VERSION_TEXT(major, minor, patch)                                                      \
    MPA_STRING(major) "." MPA_STRING(minor) "." MPA_STRING(patch)

}  // namespace

extern "C" {

const char* mpa_version_string(void)
{
    return MPA_VERSION_TEXT(MPA_VERSION_MAJOR, MPA_VERSION_MINOR, MPA_VERSION_PATCH);
}

void mpa_options_init(mpa_options* options, size_t struct_size)
{
    if (!options)
        return;
    // Filled by position, so the values must follow the order of the fields in mpa_options.
    const mpa_options defaults{sizeof(mpa_options),
                               1,
                               nullptr,
                               nullptr,
                               nullptr,
                               MPA_SAMPLES_INT16,
                               1,
                               MPA_ROUND_NEAREST,
                               MPA_CHANNELS_AS_STREAM};
    // Copies no more than both sides have: a caller whose struct is 16 bytes gets the first 16
    // bytes of the defaults, and nothing behind its struct is written.
    std::memcpy(options, &defaults, std::min(struct_size, sizeof defaults));
    // Puts the caller's own size over the one just copied, unless the struct is too small to hold
    // that field.
    if (struct_size >= sizeof options->struct_size)
        options->struct_size = struct_size;
}

mpa_status mpa_open_file(const char* path, const mpa_options* options, mpa_stream** stream)
{
    if (!path)
        return refuse(stream);
    return open_with(options, stream, [&](const internal::Options& chosen, CallerMark&) {
        return internal::Stream::open_file(path, chosen);
    });
}

mpa_status mpa_open_memory(const void* bytes, size_t size, const mpa_options* options,
                           mpa_stream** stream)
{
    if (!bytes && size > 0)
        return refuse(stream);
    // The bytes are not copied and must stay valid until the stream is closed. Null with size 0
    // goes on as empty input, which fails to open for want of a stream.
    return open_with(options, stream, [&](const internal::Options& chosen, CallerMark&) {
        return internal::Stream::open_memory(
            std::span(static_cast<const std::uint8_t*>(bytes), size), chosen);
    });
}

mpa_status mpa_open_callbacks(mpa_read_function read, mpa_seek_function seek, void* context,
                              const mpa_options* options, mpa_stream** stream)
{
    if (!read)
        return refuse(stream);
    return open_with(options, stream, [&](const internal::Options& chosen, CallerMark& mark) {
        // The function outlives this call, so read and context are captured by value; the mark is
        // captured by reference because it lives in the handle.
        internal::ReadFunction reader = [read, context, &mark](std::span<std::uint8_t> into) {
            const std::size_t got =
                mark.calling_out([&] { return read(context, into.data(), into.size()); });
            if (got == READ_FAILED)
                throw InputError("the read function failed: it returned (size_t)-1");
            return got;
        };
        internal::SeekFunction seeker;
        // Without a seek function seeker stays empty, which makes open_callback treat the input as
        // read once, front to back.
        if (seek)
            seeker = [seek, context, &mark](std::uint64_t offset) {
                // The C function returns 0 for success, the stream's function true.
                return mark.calling_out([&] { return seek(context, offset); }) == 0;
            };
        return internal::Stream::open_callback(std::move(reader), std::move(seeker), chosen);
    });
}

void mpa_close(mpa_stream* stream)
{
    close_handle(stream);
}

const char* mpa_error_message(const mpa_stream* stream)
{
    // The pointer leads into the handle, so a later call that changes the message, or closing the
    // handle, ends its use.
    return stream ? stream->message.c_str() : "no stream";
}

int mpa_sample_rate(const mpa_stream* stream)
{
    // Asked without the mark, so it also answers from inside a callback, as the channels and
    // can_seek do.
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
    if (!facts || facts->struct_size < FIRST_FACTS_SIZE)
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](internal::Stream& decoded) {
        // Asks the stream anew each time, since estimates can improve as a source is read. If
        // facts() throws, the copy kept before stays.
        give(facts, c_facts(stream->facts.emplace(decoded.facts())), FIRST_FACTS_SIZE);
    });
}

mpa_status mpa_get_change(mpa_stream* stream, int kind, mpa_change* change)
{
    if (!change || change->struct_size < FIRST_CHANGE_SIZE || !known_change_kind(kind))
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](internal::Stream& decoded) {
        give(change, c_change(known_facts(*stream, decoded), kind), FIRST_CHANGE_SIZE);
    });
}

mpa_status mpa_get_damage(mpa_stream* stream, mpa_damage* damage)
{
    if (!damage || damage->struct_size < FIRST_DAMAGE_SIZE)
        return MPA_ERROR_ARGUMENT;
    // Passes only_looks, so that a callback may ask for the damage while a read is under way.
    return guarded(
        stream,
        [&](internal::Stream& decoded) {
            give(damage, c_damage(decoded.damage()), FIRST_DAMAGE_SIZE);
        },
        true);
}

mpa_status mpa_get_tag(mpa_stream* stream, size_t index, mpa_tag* tag)
{
    if (!tag || tag->struct_size < FIRST_TAG_SIZE)
        return MPA_ERROR_ARGUMENT;
    return guarded(stream, [&](internal::Stream& decoded) {
        give(tag, c_tag(known_facts(*stream, decoded), index), FIRST_TAG_SIZE);
    });
}

mpa_status mpa_read(mpa_stream* stream, int16_t* pcm, size_t frames, size_t* frames_read)
{
    return read_into(stream, pcm, frames, frames_read);
}

mpa_status mpa_read_float(mpa_stream* stream, float* pcm, size_t frames, size_t* frames_read)
{
    return read_into(stream, pcm, frames, frames_read);
}

mpa_status mpa_read_all(mpa_stream* stream, mpa_pcm_consumer consume, void* context,
                        unsigned threads, uint64_t segment_frames)
{
    // Sample appears in none of the parameter types of read_all_into, so it has to be named;
    // read_into deduces it from pcm.
    return read_all_into<std::int16_t>(stream, consume, context, threads, segment_frames);
}

mpa_status mpa_read_all_float(mpa_stream* stream, mpa_float_pcm_consumer consume, void* context,
                              unsigned threads, uint64_t segment_frames)
{
    return read_all_into<float>(stream, consume, context, threads, segment_frames);
}

mpa_status mpa_seek(mpa_stream* stream, uint64_t sample_frame)
{
    // Goes through guarded, not read_guarded: a kept read failure would otherwise refuse the very
    // seek that clears it.
    return guarded(stream, [&](internal::Stream& decoded) {
        decoded.seek(sample_frame);
        // Reached only when the seek did not throw, so a failed seek leaves the reads failing.
        stream->read_failure = MPA_OK;
    });
}

uint64_t mpa_position(const mpa_stream* stream)
{
    if (!stream || !stream->stream)
        return 0;
    try {
        // The entry has to be a named object, so that the look lasts until the position has been
        // read. A refused look gives 0, which is also the position at the start.
        const auto entry = stream->mark.look();
        return stream->stream->position();
    } catch (const InUseError&) {
        return 0;
    }
}

uint64_t mpa_joined_segments(const mpa_stream* stream)
{
    if (!stream)
        return 0;
    try {
        const auto entry = stream->mark.look();
        return stream->joined_segments;
    } catch (const InUseError&) {
        return 0;
    }
}

}  // extern "C"
