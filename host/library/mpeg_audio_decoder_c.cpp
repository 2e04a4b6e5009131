// The C API of the push decoder: each call runs the library's Decoder and turns what it
// throws into a status and a message kept in the handle.
#include <limits>
#include <optional>
#include <string>

#include "c_handles.h"
#include "library_decoder.h"

using namespace mpa_internal;
using namespace mpa_host;

namespace internal = mpa_internal;

// The decoder is held in an optional because it can be neither copied nor moved: it is built in
// place once the handle exists.
struct mpa_decoder {
    std::optional<internal::Decoder> decoder;
    std::string message;
    std::optional<internal::Facts> facts;
    // The handle's own fields are the decoder's too: one call at a time, none from a callback.
    mutable CallerMark mark;
};

namespace {

// The way into the decoder for the calls that return a status. Unlike the stream's handle, this
// one keeps no read failure, as the Decoder itself throws it again until a reset.
template <typename F>
mpa_status guarded(mpa_decoder* handle, F&& f, bool only_looks = false)
{
    if (!handle || !handle->decoder)
        return MPA_ERROR_ARGUMENT;
    return inside(
        *handle, [&] { f(*handle->decoder); }, only_looks);
}

// The facts that the handle keeps: learnt at the first call that needs them, and anew at each
// mpa_decoder_get_facts.
const internal::Facts& known_facts(mpa_decoder& handle, internal::Decoder& decoder)
{
    if (!handle.facts)
        handle.facts.emplace(decoder.facts());
    return *handle.facts;
}

template <typename Sample>
mpa_status read_into(mpa_decoder* handle, Sample* pcm, size_t frames, size_t* frames_read)
{
    if ((!pcm && frames > 0) || !frames_read)
        return MPA_ERROR_ARGUMENT;
    *frames_read = 0;
    // format_known may decode, and so throw, before the read does. While it is false channels() is
    // 0, so 1 is used to keep the divisions below from dividing by zero; the read then gives 0
    // frames.
    return guarded(handle, [&](internal::Decoder& decoder) {
        // Before the format is known a read needs more input, whatever the buffer holds.
        const auto channels =
            static_cast<std::size_t>(decoder.format_known() ? decoder.channels() : 1);
        // Checked before the multiplication can wrap: with a 64-bit size_t and 2 channels, 2^63
        // frames would come out as 0 samples.
        if (frames > std::numeric_limits<std::size_t>::max() / channels)
            throw internal::Error(MPA_ERROR_ARGUMENT, "a buffer of " + std::to_string(frames) +
                                                          " sample frames is larger than memory");
        *frames_read = decoder.read(std::span(pcm, frames * channels)) / channels;
    });
}

}  // namespace

extern "C" {

mpa_status mpa_decoder_open(const mpa_options* options, mpa_decoder** decoder)
{
    return open_handle(options, decoder, [](mpa_decoder& handle, const internal::Options& chosen) {
        // Building the Decoder reads nothing, so an add-on image that cannot be loaded shows at
        // the first read, not here.
        handle.decoder.emplace(chosen);
    });
}

void mpa_decoder_close(mpa_decoder* decoder)
{
    // Destroying the Decoder abandons a decode still under way, unwinding its fiber's stack.
    close_handle(decoder);
}

const char* mpa_decoder_error_message(const mpa_decoder* decoder)
{
    return decoder ? decoder->message.c_str() : "no decoder";
}

mpa_status mpa_decoder_feed(mpa_decoder* decoder, const void* bytes, size_t size)
{
    if (!bytes && size > 0)
        return MPA_ERROR_ARGUMENT;
    // The decoder keeps a copy, so the caller may reuse its buffer after the call. Bytes fed after
    // a flush are refused with an Error until a reset.
    return guarded(decoder, [&](internal::Decoder& pushed) {
        pushed.feed(std::span(static_cast<const std::uint8_t*>(bytes), size));
    });
}

mpa_status mpa_decoder_flush(mpa_decoder* decoder)
{
    // Only sets a flag: the last frames are decoded by the reads that follow, so the caller has to
    // go on reading until one gives 0.
    return guarded(decoder, [](internal::Decoder& pushed) { pushed.flush(); });
}

mpa_status mpa_decoder_reset(mpa_decoder* decoder)
{
    return guarded(decoder, [&](internal::Decoder& pushed) {
        pushed.reset();
        // The kept facts belong to the stream just dropped; left in place, they would answer tag
        // and change calls for the next one.
        decoder->facts.reset();
    });
}

mpa_status mpa_decoder_read(mpa_decoder* decoder, int16_t* pcm, size_t frames, size_t* frames_read)
{
    // MPA_OK with 0 frames means that more input is needed, or, once flushed, that the end is
    // reached.
    return read_into(decoder, pcm, frames, frames_read);
}

mpa_status mpa_decoder_read_float(mpa_decoder* decoder, float* pcm, size_t frames,
                                  size_t* frames_read)
{
    return read_into(decoder, pcm, frames, frames_read);
}

mpa_status mpa_decoder_get_format(mpa_decoder* decoder, int* sample_rate, int* channels)
{
    if (!sample_rate || !channels)
        return MPA_ERROR_ARGUMENT;
    *sample_rate = 0;
    *channels = 0;
    // Zeros with MPA_OK say that the format is not known yet, which is no failure: feed more and
    // ask again. The call may decode, so it does not pass only_looks.
    return guarded(decoder, [&](internal::Decoder& pushed) {
        if (pushed.format_known()) {
            *sample_rate = pushed.sample_rate();
            *channels = pushed.channels();
        }
    });
}

uint64_t mpa_decoder_position(const mpa_decoder* decoder)
{
    if (!decoder || !decoder->decoder)
        return 0;
    try {
        // Holds the look until the return; while the handle is in use, the refusal is answered
        // with 0 instead of a status.
        const auto entry = decoder->mark.look();
        return decoder->decoder->position();
    } catch (const InUseError&) {
        return 0;
    }
}

mpa_status mpa_decoder_get_facts(mpa_decoder* decoder, mpa_facts* facts)
{
    if (!facts || facts->struct_size < FIRST_FACTS_SIZE)
        return MPA_ERROR_ARGUMENT;
    return guarded(decoder, [&](internal::Decoder& pushed) {
        // Until the format is known facts() throws, before emplace can touch the copy kept.
        give(facts, c_facts(decoder->facts.emplace(pushed.facts())), FIRST_FACTS_SIZE);
    });
}

mpa_status mpa_decoder_get_tag(mpa_decoder* decoder, size_t index, mpa_tag* tag)
{
    if (!tag || tag->struct_size < FIRST_TAG_SIZE)
        return MPA_ERROR_ARGUMENT;
    return guarded(decoder, [&](internal::Decoder& pushed) {
        // Reads the kept facts, which may be older than the bytes fed since; mpa_decoder_get_facts
        // renews them.
        give(tag, c_tag(known_facts(*decoder, pushed), index), FIRST_TAG_SIZE);
    });
}

mpa_status mpa_decoder_get_change(mpa_decoder* decoder, int kind, mpa_change* change)
{
    if (!change || change->struct_size < FIRST_CHANGE_SIZE || !known_change_kind(kind))
        return MPA_ERROR_ARGUMENT;
    return guarded(decoder, [&](internal::Decoder& pushed) {
        give(change, c_change(known_facts(*decoder, pushed), kind), FIRST_CHANGE_SIZE);
    });
}

mpa_status mpa_decoder_frame_offset(mpa_decoder* decoder, uint64_t* byte_offset)
{
    if (!byte_offset)
        return MPA_ERROR_ARGUMENT;
    return guarded(
        decoder,
        [&](internal::Decoder& pushed) {
            const std::optional<std::uint64_t> offset = pushed.frame_offset();
            // On this failure byte_offset is left unwritten, so the status must be checked before
            // it is used.
            if (!offset)
                throw internal::Error(MPA_ERROR_ARGUMENT,
                                      "no frame is known where the next read starts: the format "
                                      "is not known yet, the reads are at the end, or the frame "
                                      "lies too far back");
            *byte_offset = *offset;
        },
        true);
}

mpa_status mpa_decoder_get_damage(mpa_decoder* decoder, mpa_damage* damage)
{
    if (!damage || damage->struct_size < FIRST_DAMAGE_SIZE)
        return MPA_ERROR_ARGUMENT;
    // Before the stream has opened this gives a default Damage, not an error.
    return guarded(
        decoder,
        [&](internal::Decoder& pushed) {
            give(damage, c_damage(pushed.damage()), FIRST_DAMAGE_SIZE);
        },
        true);
}

}  // extern "C"
