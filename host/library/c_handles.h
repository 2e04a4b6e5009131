// What the C API's handles share: one call at a time, each call's failure kept as a status and
// the handle's message, the caller's structs read and written as far as their struct_size
// reaches, the options in the library's form and its facts in C form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "caller_mark.h"
#include "library_stream.h"
#include "mpeg_audio.h"

// The sizes of the structs in this library's first version: a caller's struct_size below them
// is refused. Fields added later lie beyond them, and are read or written only where the
// caller's struct_size reaches them.
inline constexpr std::size_t FIRST_OPTIONS_SIZE = offsetof(mpa_options, rounding);
inline constexpr std::size_t FIRST_FACTS_SIZE = offsetof(mpa_facts, lame_track_gain_db);
inline constexpr std::size_t FIRST_TAG_SIZE = sizeof(mpa_tag);
inline constexpr std::size_t FIRST_CHANGE_SIZE = sizeof(mpa_change);
inline constexpr std::size_t FIRST_DAMAGE_SIZE = sizeof(mpa_damage);

// Copies what the library knows into the caller's struct, as far as the caller's struct_size
// reaches; false where it is smaller than the first version's.
template <typename Struct>
bool give(Struct* out, Struct known, std::size_t first_size)
{
    if (!out || out->struct_size < first_size)
        return false;
    known.struct_size = out->struct_size;
    std::memcpy(out, &known, std::min(out->struct_size, sizeof known));
    return true;
}

// The caller's options with the defaults for the fields its struct_size does not reach.
std::optional<mpa_options> taken(const mpa_options* options);

template <typename Handle>
mpa_status failure(Handle& handle, mpa_status code, std::string message)
{
    handle.message = std::move(message);
    return code;
}

// Runs f, keeping what it throws as the handle's message.
template <typename Handle, typename F>
mpa_status caught(Handle& handle, F&& f)
{
    try {
        f();
        return MPA_OK;
    } catch (const mpa_internal::Error& error) {
        return failure(handle, error.code, error.what());
    } catch (const std::bad_alloc&) {
        return failure(handle, MPA_ERROR_MEMORY, "out of memory");
    } catch (const std::exception& error) {
        return failure(handle, MPA_ERROR_DAMAGED, error.what());
    }
}

// Runs f inside the handle (as a call that only looks at it: one that a callback may make); a
// call refused there leaves the message to the call that runs.
template <typename Handle, typename F>
mpa_status inside(Handle& handle, F&& f, bool only_looks)
{
    std::optional<mpa_internal::CallerMark::Entry> entry;
    try {
        entry.emplace(only_looks ? handle.mark.look() : handle.mark.enter());
    } catch (const mpa_internal::InUseError&) {
        return MPA_ERROR_IN_USE;
    }
    handle.message.clear();
    return caught(handle, f);
}

// Frees a handle, unless a call on it runs: a call that races the close uses the handle after
// it, which nothing can catch.
template <typename Handle>
void close_handle(Handle* handle)
{
    if (!handle)
        return;
    try {
        const auto entry = handle->mark.enter();
    } catch (const mpa_internal::InUseError&) {
        return;
    }
    delete handle;
}

// A change kind mpa_get_change names.
inline bool known_change_kind(int kind)
{
    return kind == MPA_FORMAT_CHANGE || kind == MPA_LAYER_CHANGE || kind == MPA_CHANNEL_CHANGE;
}

// The diagnostics it names are calls out of the handle that mark guards. Throws Error for a
// sample type the options cannot name.
mpa_internal::Options options_of(const mpa_options& options, mpa_internal::CallerMark& mark);

// Makes a handle at *out, and in it what make makes of the chosen options: a handle whose
// making failed is still handed out, with its failure kept, as the C API promises.
template <typename Handle, typename Make>
mpa_status open_handle(const mpa_options* options, Handle** out, Make&& make)
{
    if (!out)
        return MPA_ERROR_ARGUMENT;
    *out = nullptr;
    Handle* handle = new (std::nothrow) Handle;
    if (!handle)
        return MPA_ERROR_MEMORY;
    *out = handle;
    const std::optional<mpa_options> chosen = taken(options);
    if (!chosen)
        return failure(*handle, MPA_ERROR_ARGUMENT,
                       "the options' struct_size is smaller than any version's mpa_options: "
                       "set them up with mpa_options_init");
    const auto entry = handle->mark.enter();
    return caught(*handle, [&] { make(*handle, options_of(*chosen, handle->mark)); });
}

// The strings they point to are the facts' own.
mpa_facts c_facts(const mpa_internal::Facts& facts);
// Throws Error for an index past the tags.
mpa_tag c_tag(const mpa_internal::Facts& facts, size_t index);
mpa_change c_change(const mpa_internal::Facts& facts, int kind);
mpa_damage c_damage(const mpa_internal::Damage& damage);
