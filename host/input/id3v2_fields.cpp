// ID3v2.2, 2.3 and 2.4 tags' text frames, read as mpadec's tag reader (TagLib) reads them.
#include <algorithm>
#include <string_view>
#include <vector>

#include "byte_fields.h"
#include "tag_fields.h"
#include "text_encoding.h"

namespace mpa_host {

namespace {

constexpr std::size_t HEADER_SIZE = 10;
constexpr std::uint8_t UNSYNCHRONISED = 0x80;
constexpr std::uint8_t EXTENDED_HEADER = 0x40;

enum Encoding : std::uint8_t { LATIN1 = 0, UTF16 = 1, UTF16_BIG = 2, UTF8 = 3, UTF16_LITTLE = 4 };

// The frames whose text counts, by what they hold.
enum class Field { title, artist, album, year, track, genre, comment, other };

Field field_of(std::string_view id, int version)
{
    struct Name {
        std::string_view v22;
        std::string_view later;
        Field field;
    };
    constexpr Name NAMES[] = {
        {"TT2", "TIT2", Field::title}, {"TP1", "TPE1", Field::artist},
        {"TAL", "TALB", Field::album}, {"TRK", "TRCK", Field::track},
        {"TCO", "TCON", Field::genre}, {"COM", "COMM", Field::comment},
    };
    for (const Name& name : NAMES)
        if (id == (version == 2 ? name.v22 : name.later))
            return name.field;
    // The year: TYE, TYER in 2.3, the recording time TDRC (and its old misspelling) in 2.4.
    if ((version == 2 && id == "TYE") || (version == 3 && (id == "TYER" || id == "TDRC")) ||
        (version == 4 && (id == "TDRC" || id == "TRDC")))
        return Field::year;
    return Field::other;
}

// Undoes unsynchronisation: a zero byte after 0xFF was put there to break false syncs.
std::vector<std::uint8_t> resynchronised(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i++) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0)
            i++;
    }
    return out;
}

// Seven bits a byte; where a byte has its top bit set the writer put a plain number.
std::uint32_t syncsafe(std::span<const std::uint8_t> bytes)
{
    if (std::any_of(bytes.begin(), bytes.begin() + 4, [](std::uint8_t b) { return b >= 0x80; }))
        return big_endian(bytes, 4);
    return std::uint32_t{bytes[0]} << 21 | std::uint32_t{bytes[1]} << 14 |
           std::uint32_t{bytes[2]} << 7 | bytes[3];
}

std::size_t width_of(std::uint8_t encoding)
{
    return encoding == LATIN1 || encoding == UTF8 ? 1 : 2;
}

// One string of the encoding, up to its first terminator. UTF-16 with a byte-order mark
// reads as it says and without one is no text; the encodings past UTF-8 read as TagLib reads
// them, little-endian as it names 4, big-endian past that.
std::string decoded(std::span<const std::uint8_t> bytes, std::uint8_t encoding)
{
    if (encoding == LATIN1)
        return utf8_from_latin1(bytes.first(
            static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin())));
    if (encoding == UTF8)
        return utf8_checked(bytes.first(
            static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin())));
    bool big = encoding != UTF16_LITTLE;
    if (encoding == UTF16) {
        if (bytes.size() < 2 ||
            !((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
            return "";
        big = bytes[0] == 0xFE;
        bytes = bytes.subspan(2);
    }
    std::size_t units = 0;
    while (2 * units + 1 < bytes.size() && (bytes[2 * units] | bytes[2 * units + 1]) != 0)
        units++;
    return utf8_from_utf16(bytes.first(2 * units), big);
}

// The pieces between terminators of the encoding's width, each starting at a multiple of it;
// at most max pieces (0: any number), the last one taking the rest.
std::vector<std::span<const std::uint8_t>> split(std::span<const std::uint8_t> bytes,
                                                 std::size_t width, std::size_t max = 0)
{
    std::vector<std::span<const std::uint8_t>> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at + width <= bytes.size(); at += width) {
        if (max != 0 && pieces.size() + 1 >= max)
            break;
        if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + width),
                        [](std::uint8_t b) { return b == 0; })) {
            pieces.push_back(bytes.subspan(start, at - start));
            start = at + width;
        }
    }
    if (start < bytes.size())
        pieces.push_back(bytes.subspan(start));
    return pieces;
}

// A text frame's strings, the terminators after the last left out.
std::vector<std::string> text_strings(std::span<const std::uint8_t> data)
{
    std::vector<std::string> strings;
    if (data.size() < 2)
        return strings;
    const std::uint8_t encoding = data[0];
    const std::size_t width = width_of(encoding);
    std::size_t last = data.size() - 1;
    while (last > 0 && data[last] == 0)
        last--;
    while (last % width != 0)
        last++;
    const auto text = data.subspan(1, std::min(last, data.size() - 1));
    for (const auto piece : split(text, width))
        if (!piece.empty())
            strings.push_back(decoded(piece, encoding));
    return strings;
}

// A comment frame: its description and its text, after the encoding and the language.
struct Comment {
    std::string description;
    std::string text;
};

Comment comment_of(std::span<const std::uint8_t> data)
{
    if (data.size() < 5)
        return {};
    const std::uint8_t encoding = data[0];
    const auto pieces = split(data.subspan(4), width_of(encoding), 2);
    if (pieces.size() != 2)
        return {};
    return {decoded(pieces[0], encoding), decoded(pieces[1], encoding)};
}

// The genre as TagLib gives it: each "(13)" before a name is a genre number, left out where the
// name after it is that number's; "13" is named; each name once.
std::string genre_of(const std::vector<std::string>& strings)
{
    std::vector<std::string> fields;
    for (std::string s : strings) {
        std::size_t close = 0;
        while (s.starts_with("(") && (close = s.find(')', 1)) != std::string::npos) {
            const std::string code = s.substr(1, close - 1);
            s = s.substr(close + 1);
            bool whole = false;
            const int number = leading_number(code, &whole);
            if ((whole && number >= 0 && number <= 255 &&
                 id3v1_genre(static_cast<unsigned>(number)) != s) ||
                code == "RX" || code == "CR")
                fields.push_back(code);
        }
        if (!s.empty())
            fields.push_back(s);
    }
    std::vector<std::string> genres;
    for (std::string field : fields) {
        if (field.empty())
            continue;
        bool whole = false;
        const int number = leading_number(field, &whole);
        if (whole && number >= 0 && number <= 255)
            field = id3v1_genre(static_cast<unsigned>(number));
        if (std::find(genres.begin(), genres.end(), field) == genres.end())
            genres.push_back(field);
    }
    return joined(genres);
}

// A frame's header, and where its data lies in the tag's body.
struct FrameAt {
    std::string id;
    std::size_t data = 0;
    std::size_t size = 0;
    bool skipped = false;    // compressed or encrypted: its data is not text
    bool resync = false;     // unsynchronised on its own (2.4)
    std::size_t prefix = 0;  // bytes the flags put before the data
};

std::optional<FrameAt> frame_at(std::span<const std::uint8_t> body, std::size_t at, int version)
{
    const std::size_t header = version == 2 ? 6 : 10;
    const std::size_t id_size = version == 2 ? 3 : 4;
    if (at + header >= body.size())
        return std::nullopt;
    const auto bytes = body.subspan(at);
    const bool id_valid = std::all_of(
        bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(id_size),
        [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
    if (!id_valid)
        return std::nullopt;  // padding, or no frame
    FrameAt frame;
    frame.id.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(id_size));
    frame.size = version == 2   ? big_endian(bytes.subspan(3), 3)
                 : version == 3 ? big_endian(bytes.subspan(4), 4)
                                : syncsafe(bytes.subspan(4));
    // As TagLib reads it, a frame may run up to its header's size past the body, which cuts it.
    frame.data = at + header;
    if (frame.size == 0 || frame.size > body.size() - at)
        return std::nullopt;
    frame.size = std::min(frame.size, body.size() - frame.data);
    if (version == 3) {
        const std::uint8_t flags = bytes[9];
        frame.skipped = (flags & 0xC0) != 0;
        frame.prefix = (flags & 0x20) != 0 ? 1 : 0;
    } else if (version == 4) {
        const std::uint8_t flags = bytes[9];
        frame.skipped = (flags & 0x0C) != 0;
        frame.resync = (flags & 0x02) != 0;
        frame.prefix = ((flags & 0x40) != 0 ? 1 : 0) + ((flags & 0x01) != 0 ? 4 : 0);
    }
    return frame;
}

}  // namespace

TagFields read_id3v2_fields(std::span<const std::uint8_t> tag)
{
    TagFields fields;
    if (tag.size() < HEADER_SIZE || !starts_with(tag, "ID3"))
        return fields;
    const int version = tag[3];
    const std::uint8_t flags = tag[5];
    // A 2.2 tag's second flag says it is compressed, in a way never defined.
    if (version < 2 || version > 4 || (version == 2 && (flags & EXTENDED_HEADER) != 0))
        return fields;
    const std::size_t size =
        std::min<std::size_t>(syncsafe(tag.subspan(6)), tag.size() - HEADER_SIZE);
    std::vector<std::uint8_t> body(tag.begin() + HEADER_SIZE,
                                   tag.begin() + static_cast<std::ptrdiff_t>(HEADER_SIZE + size));
    if (version < 4 && (flags & UNSYNCHRONISED) != 0)
        body = resynchronised(body);
    std::size_t at = 0;
    if ((flags & EXTENDED_HEADER) != 0 && body.size() >= 4) {
        const std::uint32_t extended = version == 3 ? big_endian(body, 4) + 4 : syncsafe(body);
        at = std::min<std::size_t>(extended, body.size());
    }
    std::optional<std::vector<std::string>> title, artist, album, year, track, genre;
    std::optional<std::string> comment, described_comment;
    while (const auto frame = frame_at(body, at, version)) {
        at = frame->data + frame->size;
        const Field field = field_of(frame->id, version);
        if (field == Field::other || frame->skipped || frame->prefix > frame->size)
            continue;
        std::vector<std::uint8_t> data(
            body.begin() + static_cast<std::ptrdiff_t>(frame->data + frame->prefix),
            body.begin() + static_cast<std::ptrdiff_t>(frame->data + frame->size));
        if (frame->resync)
            data = resynchronised(data);
        if (field == Field::comment) {
            const Comment found = comment_of(data);
            if (!comment)
                comment = found.text;
            if (!described_comment && found.description.empty())
                described_comment = found.text;
            continue;
        }
        auto* slot = field == Field::title    ? &title
                     : field == Field::artist ? &artist
                     : field == Field::album  ? &album
                     : field == Field::year   ? &year
                     : field == Field::track  ? &track
                                              : &genre;
        if (!*slot)
            *slot = text_strings(data);
    }
    const auto text = [](const auto& strings) { return strings ? joined(*strings) : ""; };
    fields.title = text(title);
    fields.artist = text(artist);
    fields.album = text(album);
    // A comment without a description is the comment; else the first.
    fields.comment = described_comment ? *described_comment : comment.value_or("");
    if (genre)
        fields.genre = genre_of(*genre);
    if (year)
        fields.year = static_cast<unsigned>(leading_number(text(year).substr(0, 4)));
    if (track) {
        fields.track_text = text(track);
        fields.track = static_cast<unsigned>(leading_number(*fields.track_text));
    }
    return fields;
}

}  // namespace mpa_host
