/*
 * Hands a path or a buffer of bytes to a tag reader in a shared library, and gathers what it
 * reports into a TagText. Both overloads of read_tag_text pass it take_field and a pointer to a
 * TagText of their own; the reader reports each field through that callback, and checked then
 * turns its result code into the filled TagText or a HostError. The table of loaded functions is
 * the only state that calls share.
 */
#include "tag_text.h"

#include <dlfcn.h>

#include <charconv>
#include <string_view>

#include "host_error.h"
#include "library_addon.h"
#include "tag_reader_abi.h"

using namespace mpa_host;

namespace {

// The tag reader's functions, loaded at the first use and kept for the process's life.
struct TagReader {
    TagReaderFromPath from_path;
    TagReaderFromBytes from_bytes;
};

TagReader load_tag_reader()
{
    const std::filesystem::path module =
        mpa_internal::find_installed_file(TAG_READER_FILE_NAME, "the tag reader", "");
    // RTLD_NOW resolves the module's functions here, so one that is missing fails as a HostError
    // and not in the middle of a read. RTLD_LOCAL keeps its symbols from resolving those of
    // libraries loaded later.
    void* image = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!image)
        throw HostError("cannot load the tag reader " + module.string() + ": " + ::dlerror());
    TagReader reader{
        reinterpret_cast<TagReaderFromPath>(::dlsym(image, TAG_READER_FROM_PATH)),
        reinterpret_cast<TagReaderFromBytes>(::dlsym(image, TAG_READER_FROM_BYTES)),
    };
    if (!reader.from_path || !reader.from_bytes)
        throw HostError("the tag reader " + module.string() + " lacks its functions");
    return reader;
}

const TagReader& tag_reader()
{
    // Initialised once even when several threads get here together. If loading throws, the static
    // stays unset and the next call tries again.
    static const TagReader reader = load_tag_reader();
    return reader;
}

// "-6.20 dB" or "0.988": the number, its unit left out; nothing for what is not one.
std::optional<double> replay_gain_number(std::string_view text)
{
    double value = 0;
    // std::from_chars takes a minus sign but no plus, so "+3.1 dB" has to lose its sign first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Reads a point as the decimal sign whatever the locale, and stops at the first character that
    // is not part of the number: "-6.20 dB" gives -6.2 and leaves " dB".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    std::string_view rest(end, static_cast<std::size_t>(text.data() + text.size() - end));
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (error != std::errc() || !(rest.empty() || rest == "dB" || rest == "db" || rest == "DB"))
        return std::nullopt;
    return value;
}

// The context is the TagText whose address read_tag_text passed. The text is taken by its length,
// and the number is used for the year alone. A field without a case here is ignored.
void take_field(void* context, TagReaderField field, const char* text, std::size_t length,
                unsigned number)
{
    TagText& found = *static_cast<TagText*>(context);
    switch (field) {
    case TAG_READER_TITLE:
        found.title.emplace(text, length);
        break;
    case TAG_READER_ARTIST:
        found.artist.emplace(text, length);
        break;
    case TAG_READER_ALBUM:
        found.album.emplace(text, length);
        break;
    case TAG_READER_YEAR:
        found.year = number;
        break;
    case TAG_READER_TRACK:
        found.track.emplace(text, length);
        break;
    case TAG_READER_GENRE:
        found.genre.emplace(text, length);
        break;
    case TAG_READER_COMMENT:
        found.comment.emplace(text, length);
        break;
    case TAG_READER_TRACK_GAIN:
        // Assigns even when the text is no number, so a later report of the same field replaces an
        // earlier one, if need be with nothing.
        found.replay_gain.track_gain_db = replay_gain_number({text, length});
        break;
    case TAG_READER_TRACK_PEAK:
        found.replay_gain.track_peak = replay_gain_number({text, length});
        break;
    case TAG_READER_ALBUM_GAIN:
        found.replay_gain.album_gain_db = replay_gain_number({text, length});
        break;
    case TAG_READER_ALBUM_PEAK:
        found.replay_gain.album_peak = replay_gain_number({text, length});
        break;
    }
}

TagText checked(int result, TagText found)
{
    if (result != 0)
        throw HostError("the tag reader failed");
    return found;
}

}  // namespace

TagText read_tag_text(const std::string& path)
{
    TagText found;
    // The call stands in a statement of its own because the callback fills found during it; as an
    // argument beside std::move(found), it could run after found was moved from.
    const int result = tag_reader().from_path(path.c_str(), take_field, &found);
    return checked(result, std::move(found));
}

TagText read_tag_text(const std::vector<std::uint8_t>& bytes)
{
    TagText found;
    const int result = tag_reader().from_bytes(bytes.data(), bytes.size(), take_field, &found);
    return checked(result, std::move(found));
}
