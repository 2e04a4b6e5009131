/*
 * Turns the bytes of tags into UTF-8 fields and chooses which tag's value is shown for each field.
 * keep_tag_fields takes one tag at a time and stores its fields in the TagsRead slot of its kind,
 * so tags have to be passed in stream order for the right one to stay. stream_tag_text then asks
 * the slots field by field, and an empty text or a zero number lets the next kind of tag answer.
 * Sizes written in an APE tag are cut to the bytes at hand before they select any.
 */
#include "tag_fields.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <vector>

#include "byte_fields.h"
#include "text_encoding.h"

namespace mpa_host {

namespace {

constexpr std::size_t ID3V1_SIZE = 128;
constexpr std::size_t APE_HEADER_SIZE = 32;  // the footer's too
constexpr std::size_t APE_ITEM_MIN = 11;     // lengths, flags, a key of one byte and its end
constexpr std::uint32_t APE_IS_HEADER = 0x20000000u;

// The bytes up to the first zero byte.
std::span<const std::uint8_t> up_to_zero(std::span<const std::uint8_t> bytes)
{
    // Without a zero byte the search ends at the end, so the whole span comes back;
    // read_ape_fields relies on this to notice a key with no end.
    return bytes.first(
        static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()));
}

std::string stripped(const std::string& text)
{
    constexpr const char* SPACE = " \t\n\f\r";
    const std::size_t first = text.find_first_not_of(SPACE);
    // Nothing but space: going on would call substr with npos, which throws.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

std::string latin1_field(std::span<const std::uint8_t> bytes)
{
    return utf8_from_latin1(up_to_zero(bytes));
}

// An APE key: 2 to 255 printable ASCII characters, none of the words that begin other tags.
bool valid_ape_key(std::span<const std::uint8_t> key)
{
    if (key.size() < 2 || key.size() > 255)
        return false;
    if (!std::all_of(key.begin(), key.end(), [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; }))
        return false;
    // Compared in upper case, so that "Tag" is refused as "TAG" is.
    std::string upper(key.begin(), key.end());
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return upper != "ID3" && upper != "TAG" && upper != "OGGS" && upper != "MP+";
}

// The values of an APE text item, split at zero bytes.
std::vector<std::string> ape_values(std::span<const std::uint8_t> value)
{
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t at = 0; at < value.size(); at++) {
        // A zero ends a value, even an empty one: "a", 0, 0, "b" gives "a", "" and "b".
        if (value[at] == 0) {
            values.push_back(utf8_checked(value.subspan(start, at - start)));
            start = at + 1;
        }
    }
    // Only bytes after the last zero make another value, so a closing zero adds no empty one.
    if (start < value.size())
        values.push_back(utf8_checked(value.subspan(start)));
    return values;
}

// A field the first of the tags gives, in the order they count.
template <typename Value, typename Take>
std::optional<Value> first_given(const TagsRead& tags, Take take)
{
    // The order of this list is the order in which the tags count.
    for (const auto* fields : {&tags.id3v2, &tags.ape, &tags.id3v1}) {
        if (*fields) {
            if (auto value = take(**fields); value != Value{})
                return value;
        }
    }
    return std::nullopt;
}

bool all_digits(const std::string& text)
{
    // Empty text is refused because all_of is true for it; "3/" would otherwise pass as a number
    // and a count.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The track as mpadec shows it: the number, with the count of tracks where the field written
// is "number/count".
std::optional<std::string> track_text(const TagsRead& tags)
{
    // A zero track counts as not given, so the number may come from a lower tag.
    const auto number = first_given<unsigned>(tags, [](const TagFields& f) { return f.track; });
    if (!number)
        return std::nullopt;
    // ID3v1 is not asked, as its reader sets only the number and no written form.
    std::optional<std::string> written;
    if (tags.id3v2 && tags.id3v2->track_text)
        written = tags.id3v2->track_text;
    else if (tags.ape && tags.ape->track_text)
        written = tags.ape->track_text;
    const std::string text = stripped(written.value_or(""));
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos && all_digits(text.substr(0, slash)) &&
        all_digits(text.substr(slash + 1))) {
        // The count stays text, so a long one cannot overflow, and only its leading zeros go:
        // track 3 written "3/012" gives "3/12", and "3/00" gives "3/0". A field such as "3/x"
        // fails the test above and gives "3".
        const std::string count = text.substr(slash + 1);
        const std::size_t digits = count.find_first_not_of('0');
        return std::to_string(*number) + "/" +
               (digits == std::string::npos ? "0" : count.substr(digits));
    }
    return std::to_string(*number);
}

}  // namespace

int leading_number(const std::string& text, bool* whole)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make
    // whole false.
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    // The limits themselves are refused, so a true whole also says that the clamp below changed
    // nothing. "12" is whole; "12a" gives 12 and "abc" gives 0, both with whole false.
    if (whole)
        *whole = errno == 0 && end > begin && *end == '\0' && value > INT_MIN && value < INT_MAX;
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

TagFields read_id3v1_fields(std::span<const std::uint8_t> tag)
{
    TagFields fields;
    // The fixed offsets below reach up to byte 127, so a shorter tag gives no fields at all.
    if (tag.size() < ID3V1_SIZE)
        return fields;
    // Cut at the first zero before stripping, so bytes left behind that zero do not show.
    const auto field = [&](std::size_t at, std::size_t size) {
        return stripped(latin1_field(tag.subspan(at, size)));
    };
    fields.title = field(3, 30);
    fields.artist = field(33, 30);
    fields.album = field(63, 30);
    fields.year = static_cast<unsigned>(leading_number(field(93, 4)));
    // Version 1.1 keeps the track in the comment's last byte, after a zero.
    if (tag[125] == 0 && tag[126] != 0) {
        // 28 bytes, 97 to 124, stop just before the zero at 125; a 7 in byte 126 is then track 7.
        fields.comment = field(97, 28);
        fields.track = tag[126];
    } else {
        fields.comment = latin1_field(tag.subspan(97, 30));
    }
    fields.genre = id3v1_genre(tag[127]);
    return fields;
}

TagFields read_ape_fields(std::span<const std::uint8_t> tag)
{
    TagFields fields;
    // Enough bytes for one header or footer, which the reads at offsets 12, 16 and 20 need.
    if (tag.size() < APE_HEADER_SIZE)
        return fields;
    // The header and the footer give the same size and count; the items follow the header or
    // end at the footer.
    const bool from_header =
        starts_with(tag, "APETAGEX") && (little_endian(tag.subspan(20), 4) & APE_IS_HEADER) != 0;
    // Without a header at the front, the last 32 bytes are taken as the footer.
    const auto counts = from_header ? tag.first(APE_HEADER_SIZE) : tag.last(APE_HEADER_SIZE);
    const std::uint64_t size = little_endian(counts.subspan(12), 4);
    const std::uint32_t count = little_endian(counts.subspan(16), 4);
    // The size counts the footer along with the items, so 32 comes off: 100 leaves 68 bytes of
    // items. The min keeps a size below 32 from wrapping round; 20 leaves 0.
    const std::uint64_t items_size = size - std::min<std::uint64_t>(size, APE_HEADER_SIZE);
    std::span<const std::uint8_t> items;
    if (from_header) {
        items = tag.subspan(APE_HEADER_SIZE);
        items = items.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(items_size, items.size())));
    } else {
        // Counted back from the footer, since the bytes given may begin before the first item.
        const auto before_footer = tag.first(tag.size() - APE_HEADER_SIZE);
        items = before_footer.last(
            static_cast<std::size_t>(std::min<std::uint64_t>(items_size, before_footer.size())));
    }
    // A later item of the same key stands in for an earlier one.
    std::map<std::string, std::vector<std::string>> text_items;
    std::uint64_t at = 0;
    // The count is only an upper limit: the loop also stops when too few bytes are left for an
    // item, so a huge count costs nothing.
    for (std::uint32_t i = 0; i < count && at + APE_ITEM_MIN <= items.size(); i++) {
        const auto item = items.subspan(static_cast<std::size_t>(at));
        const std::uint32_t value_size = little_endian(item, 4);
        const std::uint32_t flags = little_endian(item.subspan(4), 4);
        const auto key = up_to_zero(item.subspan(8));
        if (8 + key.size() == item.size())
            break;  // no end to the key
        // An item with a refused key is passed over, but its sizes still lead to the next one.
        if (valid_ape_key(key)) {
            // Upper case makes "Title" and "TITLE" one entry. A later item replaces the earlier
            // even when it is not text: it leaves an empty list, and the field then counts as not
            // given.
            std::string name(key.begin(), key.end());
            std::transform(name.begin(), name.end(), name.begin(), [](char c) {
                return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            });
            // The 1 is the zero byte after the key, which the check above has shown to be there.
            const auto value = item.subspan(8 + key.size() + 1);
            // A value that runs past the end keeps the bytes that are there.
            const auto given = value.first(std::min<std::size_t>(value_size, value.size()));
            // Binary items and external links carry no text.
            if ((flags >> 1 & 3) == 0)
                text_items[name] = ape_values(given);
            else
                text_items[name] = {};
        }
        // Steps by the size as written, not as cut, so a value past the end also ends the loop. A
        // 4-byte key with a 4-byte value moves on by 8 + 4 + 1 + 4 = 17. The 64-bit sum cannot
        // wrap.
        at += 8 + key.size() + 1 + std::uint64_t{value_size};
    }
    // Text fields show all their values, joined with spaces; a missing key gives the empty text
    // that means not given.
    const auto all = [&](const char* key) {
        const auto found = text_items.find(key);
        return found == text_items.end() ? std::string() : joined(found->second);
    };
    // For numbers only the first value counts. Nothing means the key is missing, while an empty
    // text means it is there without a value.
    const auto first = [&](const char* key) -> std::optional<std::string> {
        const auto found = text_items.find(key);
        if (found == text_items.end())
            return std::nullopt;
        return found->second.empty() ? std::string() : found->second.front();
    };
    fields.title = all("TITLE");
    fields.artist = all("ARTIST");
    fields.album = all("ALBUM");
    fields.genre = all("GENRE");
    fields.comment = all("COMMENT");
    // Only the leading number is taken: "2004-05-01" gives 2004.
    fields.year = static_cast<unsigned>(leading_number(first("YEAR").value_or("")));
    fields.track_text = first("TRACK");
    // "3/12" gives track 3 here, while track_text keeps the count for display.
    fields.track = static_cast<unsigned>(leading_number(fields.track_text.value_or("")));
    return fields;
}

void keep_tag_fields(TagsRead& tags, const std::string& kind, std::span<const std::uint8_t> tag)
{
    if (kind.starts_with("ID3v2")) {
        if (!tags.id3v2)
            tags.id3v2 = read_id3v2_fields(tag);
    } else if (kind.starts_with("APE")) {
        // Replaces the slot as a whole: a field that only an earlier APE tag had is gone, not
        // merged.
        tags.ape = read_ape_fields(tag);
    } else if (kind.starts_with("ID3v1")) {
        tags.id3v1 = read_id3v1_fields(tag);
    }
}

mpeg_audio::TagText stream_tag_text(const TagsRead& tags)
{
    // Each field is looked up by itself, so the title may come from ID3v2 and the comment from
    // ID3v1.
    const auto text = [&](std::string TagFields::*field) {
        return first_given<std::string>(tags, [field](const TagFields& f) { return f.*field; });
    };
    mpeg_audio::TagText found;
    found.title = text(&TagFields::title);
    found.artist = text(&TagFields::artist);
    found.album = text(&TagFields::album);
    found.year = first_given<unsigned>(tags, [](const TagFields& f) { return f.year; });
    found.track = track_text(tags);
    found.genre = text(&TagFields::genre);
    found.comment = text(&TagFields::comment);
    return found;
}

}  // namespace mpa_host
