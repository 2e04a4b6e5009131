// mpa_decode_file and mpa_decode_memory: a stream opened, read to its end and closed through
// the C API's own calls, its samples gathered in memory the caller frees.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "c_handles.h"

using namespace mpa_internal;
using namespace mpa_host;

namespace {

// Sample frames a read asks for: enough that a stream of unknown length grows its buffer
// rarely.
constexpr std::size_t READ_FRAMES = 64 * 1152;

// Lets a unique_ptr close the handle on each way out; unique_ptr skips the call when the handle is
// null.
struct StreamCloser {
    void operator()(mpa_stream* stream) const { mpa_close(stream); }
};

// The copy comes from malloc because mpa_decoded_free gives it back with free; null when memory
// ran out.
char* copied(const char* text)
{
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

// Once decoded is emptied, each way out of a decode passes here. If the message can't be copied, a
// success becomes MPA_ERROR_MEMORY, while a failure keeps its own status and leaves a null
// message.
mpa_status ended(mpa_decoded* decoded, mpa_status status, const char* message)
{
    std::free(decoded->message);
    decoded->message = copied(message);
    return decoded->message || status != MPA_OK ? status : MPA_ERROR_MEMORY;
}

// The first version's mpa_decoded ends before the facts' text.
constexpr std::size_t FIRST_DECODED_SIZE = offsetof(mpa_decoded, facts_text);

// A struct_size from the first version ends before facts_text, so that field may be touched only
// after this test.
bool reaches_text(const mpa_decoded* decoded)
{
    return decoded->struct_size >= offsetof(mpa_decoded, facts_text) + sizeof decoded->facts_text;
}

// Zero in the fields the caller's struct_size reaches.
void emptied(mpa_decoded* decoded)
{
    const std::size_t size = decoded->struct_size;
    // This clears struct_size as well, hence the saved value. The smaller size keeps the write
    // inside the caller's struct when that is shorter, and inside this library's when the caller's
    // is longer.
    std::memset(decoded, 0, std::min(size, sizeof *decoded));
    decoded->struct_size = size;
}

// Moves the text the facts point to, which the stream's handle holds, into decoded's memory;
// false when memory ran out.
bool kept_text(mpa_decoded* decoded, mpa_facts* facts)
{
    if (facts->struct_size < offsetof(mpa_facts, year) + sizeof facts->year)
        return true;
    const char** fields[] = {&facts->title, &facts->artist, &facts->album,
                             &facts->track, &facts->genre,  &facts->comment};
    if (!reaches_text(decoded)) {
        // With nowhere to keep the text, null replaces pointers that would dangle once the stream
        // is closed.
        for (const char** field : fields)
            *field = nullptr;
        return true;
    }
    std::size_t size = 0;
    // One block holds all the texts with their terminators: a title "Ab" and a genre "Pop" alone
    // take 3 + 4 = 7 bytes, the genre starting at offset 3. Null fields add nothing and stay null.
    for (const char** field : fields)
        size += *field ? std::strlen(*field) + 1 : 0;
    if (size == 0)
        return true;
    decoded->facts_text = static_cast<char*>(std::malloc(size));
    if (!decoded->facts_text) {
        for (const char** field : fields)
            *field = nullptr;
        return false;
    }
    char* next = decoded->facts_text;
    for (const char** field : fields) {
        if (!*field)
            continue;
        const std::size_t length = std::strlen(*field) + 1;
        std::memcpy(next, *field, length);
        *field = next;
        next += length;
    }
    return true;
}

// Reads the stream to its end into decoded, whose buffer grows as the samples come.
template <typename Sample>
mpa_status read_whole(mpa_stream* stream, mpa_decoded* decoded,
                      mpa_status (*read)(mpa_stream*, Sample*, size_t, size_t*),
                      std::uint64_t expected_frames)
{
    const auto channels = static_cast<std::size_t>(decoded->channels);
    // Counted in sample frames. The extra READ_FRAMES leaves room for the final, empty read: with
    // 100000 expected the capacity is 173728, and 100000 + 73728 still fits without growing.
    std::size_t capacity = static_cast<std::size_t>(expected_frames) + READ_FRAMES;
    for (;;) {
        // One doubling is enough, as capacity is at least READ_FRAMES and at least the frames
        // already held.
        if (decoded->frames + READ_FRAMES > capacity)
            capacity = 2 * capacity;
        // On the first pass pcm is null and realloc allocates. If it fails, the old block stays in
        // decoded->pcm with the samples so far, for mpa_decoded_free to release.
        void* grown = std::realloc(decoded->pcm, capacity * channels * sizeof(Sample));
        if (!grown)
            return ended(decoded, MPA_ERROR_MEMORY, "out of memory");
        decoded->pcm = grown;
        std::size_t got = 0;
        const mpa_status status =
            read(stream, static_cast<Sample*>(decoded->pcm) + decoded->frames * channels,
                 READ_FRAMES, &got);
        // Added before the status is looked at, so samples that come along with an error still
        // count.
        decoded->frames += got;
        if (status != MPA_OK)
            return ended(decoded, status, mpa_error_message(stream));
        if (got == 0)
            return ended(decoded, MPA_OK, "");
    }
}

template <typename Open>
mpa_status decode_whole(const mpa_options* options, mpa_decoded* decoded, mpa_facts* facts,
                        Open&& open)
{
    if (!decoded || decoded->struct_size < FIRST_DECODED_SIZE)
        return MPA_ERROR_ARGUMENT;
    // Pointers left from an earlier decode are overwritten here, not freed: that result must go
    // through mpa_decoded_free first.
    emptied(decoded);
    mpa_stream* opened = nullptr;
    const mpa_status status = open(&opened);
    // Owns the handle whatever the status, so a failed open that still set one gets closed, after
    // ended has copied its message.
    const std::unique_ptr<mpa_stream, StreamCloser> stream(opened);
    if (status != MPA_OK)
        return ended(decoded, status, opened ? mpa_error_message(opened) : "no stream");
    decoded->sample_rate = mpa_sample_rate(opened);
    decoded->channels = mpa_channels(opened);
    decoded->samples = options ? options->samples : MPA_SAMPLES_INT16;
    mpa_facts known{};
    known.struct_size = sizeof known;
    if (const mpa_status learnt = mpa_get_facts(opened, &known); learnt != MPA_OK)
        return ended(decoded, learnt, mpa_error_message(opened));
    // The text must be copied while the stream is open. When give returns false, the decode goes
    // on without kept_text.
    if (facts && give(facts, known, FIRST_FACTS_SIZE) && !kept_text(decoded, facts))
        return ended(decoded, MPA_ERROR_MEMORY, "out of memory");
    return decoded->samples == MPA_SAMPLES_FLOAT32
               ? read_whole(opened, decoded, &mpa_read_float, known.samples)
               : read_whole(opened, decoded, &mpa_read, known.samples);
}

}  // namespace

extern "C" {

mpa_status mpa_decode_file(const char* path, const mpa_options* options, mpa_decoded* decoded,
                           mpa_facts* facts)
{
    return decode_whole(options, decoded, facts,
                        [&](mpa_stream** stream) { return mpa_open_file(path, options, stream); });
}

mpa_status mpa_decode_memory(const void* bytes, size_t size, const mpa_options* options,
                             mpa_decoded* decoded, mpa_facts* facts)
{
    return decode_whole(options, decoded, facts, [&](mpa_stream** stream) {
        return mpa_open_memory(bytes, size, options, stream);
    });
}

// Also needed after a failed decode, which leaves a message and perhaps samples. struct_size must
// still be as it was for the decode; it survives, and the pointers become null, so a second call
// frees nothing.
void mpa_decoded_free(mpa_decoded* decoded)
{
    if (!decoded || decoded->struct_size < FIRST_DECODED_SIZE)
        return;
    std::free(decoded->pcm);
    std::free(decoded->message);
    if (reaches_text(decoded))
        std::free(decoded->facts_text);
    emptied(decoded);
}

}  // extern "C"
