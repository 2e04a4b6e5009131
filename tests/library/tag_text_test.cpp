// The tags' text in the facts against what mpadec --info shows through its own tag reader
// (TagLib): ID3v2.2, 2.3 and 2.4 text and comment frames in every encoding, genres by number,
// APEv2 items and ID3v1, over a table of tags and over hostile ones, which must never crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "library_test_host.h"
#include "mpeg_audio.h"
#include "test_folder.h"

using namespace mpa_host;

namespace {

// Takes the characters as they stand and adds no terminator. A literal passed here ends at its
// first zero byte, so the cases give their zero bytes separately, as Bytes{0}.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Units are written one by one without checking surrogate pairs, so a lone surrogate goes through
// unchanged, which UndecodableTextIsReplaced depends on. With bom false nothing marks the byte
// order, and a reader has to take it from the encoding byte or assume it.
Bytes utf16(const std::u16string& s, bool big, bool bom)
{
    Bytes out;
    if (bom)
        out = big ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (const char16_t unit : s) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(big ? high : low);
        out.push_back(big ? low : high);
    }
    return out;
}

// Seven bits go in each byte and the top bit stays clear, so a size cannot look like an MPEG sync.
// For example 257 becomes 00 00 02 01. Bits from 28 upward are dropped.
Bytes syncsafe(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n >> 21 & 0x7F), static_cast<std::uint8_t>(n >> 14 & 0x7F),
            static_cast<std::uint8_t>(n >> 7 & 0x7F), static_cast<std::uint8_t>(n & 0x7F)};
}

// Writes the lowest count bytes of n, highest first: 257 in three bytes is 00 01 01. The count
// must not exceed 4, since a 32-bit value cannot be shifted by 32 or more.
Bytes big_endian(std::uint32_t n, int count)
{
    Bytes out;
    for (int i = count - 1; i >= 0; i--)
        out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    return out;
}

// Numbers in an APEv2 tag are stored lowest byte first, the reverse of ID3v2: the version 2000 is
// written D0 07 00 00.
Bytes little_endian(std::uint32_t n)
{
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

// An ID3v2 frame of that version; size overrides the size its header states.
Bytes frame(int version, const std::string& id, const Bytes& data,
            std::optional<std::uint32_t> size = std::nullopt)
{
    // An override changes the stated size and nothing else; the data is still written whole, which
    // is how a case makes a frame that lies about its length.
    const auto n = size.value_or(static_cast<std::uint32_t>(data.size()));
    // The version 2 header is six bytes, a three-character ID and a three-byte size with no flags,
    // so the ID passed in must have three characters.
    if (version == 2)
        return joined({text(id), big_endian(n, 3), data});
    // From version 3 on the header is ten bytes, with two flag bytes after the size. The size is a
    // plain number in version 3 and syncsafe in version 4. The two agree up to 127 and then part:
    // 200 is 00 00 00 C8 in one and 00 00 01 48 in the other.
    return joined({text(id), version == 3 ? big_endian(n, 4) : syncsafe(n), Bytes{0, 0}, data});
}

Bytes id3v2(int version, const Bytes& frames, std::uint8_t flags = 0,
            std::optional<std::uint32_t> size = std::nullopt)
{
    // Zero bytes after the last frame are padding: a reader finds no frame ID there and must stop.
    const Bytes padding(16, 0);
    // The stated size covers frames and padding but not the ten-byte header itself. It is syncsafe
    // in every version, unlike the frame sizes.
    const auto n = size.value_or(static_cast<std::uint32_t>(frames.size() + padding.size()));
    return joined({text("ID3"), Bytes{static_cast<std::uint8_t>(version), 0, flags}, syncsafe(n),
                   frames, padding});
}

// The leading 0 is the encoding byte for ISO-8859-1. An empty string still gives a frame with that
// one byte of data.
Bytes latin1(const std::string& s)
{
    return joined({Bytes{0}, text(s)});
}

Bytes comment(std::uint8_t encoding, const Bytes& description, const Bytes& body)
{
    // The description ends with a zero character in its own encoding, so the two UTF-16 encodings,
    // 1 and 2, need two zero bytes. The description and body must already be encoded to match.
    const Bytes end = encoding == 1 || encoding == 2 ? Bytes{0, 0} : Bytes{0};
    return joined({Bytes{encoding}, text("eng"), description, end, body});
}

Bytes ape_item(const std::string& key, const Bytes& value, std::uint32_t flags = 0)
{
    // The size counts the value alone, without the flags, the key or the zero byte that ends the
    // key.
    return joined({little_endian(static_cast<std::uint32_t>(value.size())), little_endian(flags),
                   text(key), Bytes{0}, value});
}

// An APEv2 tag of those items, with a header or not; count overrides the item count.
Bytes ape(const Bytes& items, std::uint32_t count, bool header)
{
    // The size covers the items and the 32-byte footer. A header is not counted even when there is
    // one.
    const auto size = static_cast<std::uint32_t>(items.size() + 32);
    // Header and footer are the same 32 bytes (8 + 4 + 4 + 4 + 4 + 8) and differ only in their
    // flags.
    const auto part = [&](std::uint32_t flags) {
        return joined({text("APETAGEX"), little_endian(2000), little_endian(size),
                       little_endian(count), little_endian(flags), Bytes(8, 0)});
    };
    // Bit 31 says that the tag has a header and is set in both ends; bit 29, added for the first
    // part only, says that this part is the header.
    const std::uint32_t has_header = header ? 0x80000000u : 0;
    return joined({header ? part(has_header | 0x20000000u) : Bytes{}, items, part(has_header)});
}

// Builds the fixed 128 bytes: 3 for TAG, three fields of 30, 4 for the year, 30 for the comment
// and 1 for the genre. The comment comes as bytes because an ID3v1.1 track number sits inside it,
// as a zero in byte 28 and the number in byte 29.
Bytes id3v1(const std::string& title, const std::string& year, const Bytes& comment30,
            std::uint8_t genre)
{
    Bytes tag = text("TAG");
    // Text longer than its field is cut and shorter text is filled with zeros, so later fields
    // keep their offsets.
    const auto field = [&](const std::string& s, std::size_t size) {
        Bytes f(size, 0);
        std::copy_n(s.begin(), std::min(s.size(), size), f.begin());
        tag.insert(tag.end(), f.begin(), f.end());
    };
    field(title, 30);
    field("Artist One", 30);
    // The spaces around the name make every ID3v1 case also compare how both readers treat padding
    // with spaces.
    field("  Album  ", 30);
    field(year, 4);
    Bytes c = comment30;
    c.resize(30, 0);
    tag.insert(tag.end(), c.begin(), c.end());
    tag.push_back(genre);
    return tag;
}

using Fields = std::map<std::string, std::string>;

// What mpadec --info shows of the tags' text, by label.
Fields shown_by_mpadec(const std::filesystem::path& file)
{
    Fields fields;
    // The quotes keep a path with spaces as one argument, and error output is merged into what is
    // read.
    FILE* out = ::popen(
        (std::string(MPA_MPADEC_PATH) + " --info '" + file.string() + "' 2>&1").c_str(), "r");
    if (!out)
        return fields;
    char line[8192];
    while (std::fgets(line, sizeof line, out)) {
        std::string s(line);
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        for (const char* label :
             {"title", "artist", "album", "year", "track", "genre", "comment"}) {
            // The two leading spaces and the colon are part of the match, so a label inside other
            // text is not taken for a field.
            const std::string head = std::string("  ") + label + ":";
            // Values start at column 18. A line of exactly 18 characters gives an empty value,
            // which still counts as a field shown; a shorter one is skipped, as substr would throw
            // past the end.
            if (s.starts_with(head) && s.size() >= 18)
                fields[label] = s.substr(18);
        }
    }
    ::pclose(out);
    return fields;
}

// The same fields of the library's facts, on one line each as mpadec shows them.
Fields given_by_library(const mpeg_audio::TagText& tags)
{
    Fields fields;
    // An absent value adds no entry, so a missing field and one present but empty compare as
    // different.
    const auto add = [&](const char* label, const std::optional<std::string>& value) {
        if (!value)
            return;
        std::string line = *value;
        // Each line break character becomes one space, so a CR LF pair turns into two.
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        fields[label] = line;
    };
    add("title", tags.title);
    add("artist", tags.artist);
    add("album", tags.album);
    if (tags.year)
        fields["year"] = std::to_string(*tags.year);
    add("track", tags.track);
    add("genre", tags.genre);
    add("comment", tags.comment);
    return fields;
}

// The map is sorted by label, so equal fields give equal strings whatever order they were added
// in. The brackets make leading and trailing spaces visible when a comparison fails.
std::string shown(const Fields& fields)
{
    std::string s;
    for (const auto& [label, value] : fields)
        s += label + "=[" + value + "] ";
    return s;
}

bool valid_utf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // Gives the number of continuation bytes the lead byte calls for, with 9 marking a byte
        // that cannot lead. Starting at C2 rules out stray continuation bytes as well as C0 and
        // C1, which could only begin overlong forms. The tests must run from the highest range
        // down.
        const std::size_t more = lead < 0x80    ? 0
                                 : lead >= 0xF0 ? 3
                                 : lead >= 0xE0 ? 2
                                 : lead >= 0xC2 ? 1
                                                : 9;
        // The last continuation byte is at i + more and must lie inside the string: a lone C3 at
        // the end has i + 1 equal to the size and is refused. This also keeps the loop below
        // within bounds.
        if (more == 9 || i + more >= s.size())
            return false;
        for (std::size_t k = 1; k <= more; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

Bytes audio()
{
    return read_file(vector_path("conformance/l3-si.bit"));
}

struct TagCase {
    const char* name;
    Bytes before;  // tags before the audio
    Bytes after;   // and after it
};

// GoogleTest finds this by argument lookup and prints the case name in place of a dump of the tag
// bytes.
void PrintTo(const TagCase& c, std::ostream* out)
{
    *out << c.name;
}

class TagText : public testing::TestWithParam<TagCase> {};

// The library shows, field for field, what mpadec --info shows, read from a file, from memory
// and from a source read once.
TEST_P(TagText, IsWhatMpadecShows)
{
    const TestFolder folder("tag_text");
    const Bytes stream = joined({GetParam().before, audio(), GetParam().after});
    const auto file = folder.path() / "tagged.mp3";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before mpadec opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    const Fields expected = shown_by_mpadec(file);

    auto from_file = mpeg_audio::Stream::open_file(file, library_options());
    EXPECT_EQ(shown(given_by_library(from_file.facts().tag_text)), shown(expected));
    auto from_memory = mpeg_audio::Stream::open_memory(stream, library_options());
    EXPECT_EQ(shown(given_by_library(from_memory.facts().tag_text)), shown(expected));
    // The position lives outside the callback, which holds it and the stream by reference; both
    // are declared before read_once and so outlive it.
    std::size_t at = 0;
    auto read_once = mpeg_audio::Stream::open_callback(
        [&](std::span<std::uint8_t> into) {
            // Hands out at most what is left. Once at reaches the end, n is 0, which signals the
            // end of the data.
            const std::size_t n = std::min(into.size(), stream.size() - at);
            std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
            at += n;
            return n;
        },
        {}, library_options());
    // The source is read in order, so a tag behind the audio is reached only after the samples.
    // The facts must be asked for after this, or the APEv2 and ID3v1 cases would not have their
    // text yet.
    read_samples(read_once);
    EXPECT_EQ(shown(given_by_library(read_once.facts().tag_text)), shown(expected));
}

// The frames have the version 3 layout. RandomTagsNeverCrash also puts them under version 2 and 4
// headers, so there the layout contradicts the header from the start.
const Bytes GOOD_TEXT =
    joined({frame(3, "TIT2", latin1("A Title")), frame(3, "TPE1", latin1("Caf\xE9")),
            frame(3, "TALB", latin1("The Album")), frame(3, "TYER", latin1("1999")),
            frame(3, "TRCK", latin1("3/12")), frame(3, "TCON", latin1("(13)")),
            frame(3, "COMM", comment(0, {}, text("a comment")))});

// No expected text is listed, since mpadec supplies it for each case. The names become test names,
// so they must be unique and hold only letters and digits. Literals are split where a letter after
// a hex escape would be read as part of it, as in "\x9F" "e". Some cases state false sizes:
// TagSizeLies claims 12 bytes, which leaves 2 of the frame's 10 data bytes inside the tag, and
// ApeCountLies claims 1000 items for one.
INSTANTIATE_TEST_SUITE_P(
    Tags, TagText,
    testing::Values(
        TagCase{"None", {}, {}}, TagCase{"Id3v23Latin1", id3v2(3, GOOD_TEXT), {}},
        TagCase{
            "Id3v22",
            id3v2(2, joined({frame(2, "TT2", latin1("Old Title")),
                             frame(2, "TP1", latin1("Old Artist")), frame(2, "TYE", latin1("1987")),
                             frame(2, "TCO", latin1("(17)Rock")), frame(2, "TRK", latin1("07")),
                             frame(2, "COM", comment(0, text("desc"), text("two")))})),
            {}},
        TagCase{"Id3v24Utf8",
                id3v2(4, joined({frame(4, "TIT2",
                                       joined({Bytes{3}, text("Gr\xC3\xBC\xC3\x9F"
                                                              "e \xE2\x99\xAB")})),
                                 frame(4, "TDRC", latin1("2004-05-06")),
                                 frame(4, "TCON",
                                       joined({Bytes{3}, text("13"), Bytes{0}, text("Jazz")})),
                                 frame(4, "TPE1",
                                       joined({Bytes{3}, text("One"), Bytes{0}, text("Two"),
                                               Bytes{0}}))})),
                {}},
        TagCase{
            "Id3v23Utf16",
            id3v2(3, joined({frame(3, "TIT2",
                                   joined({Bytes{1}, utf16(u"T\u00EDtulo \U0001F3B5", false, true),
                                           Bytes{0, 0}})),
                             frame(3, "TPE1", joined({Bytes{1}, utf16(u"Big", true, true)})),
                             frame(3, "TALB", joined({Bytes{1}, utf16(u"No BOM", false, false)})),
                             frame(3, "COMM",
                                   comment(1, utf16(u"", false, true),
                                           utf16(u"wide comment", false, true)))})),
            {}},
        TagCase{"Id3v24Utf16BigEndian",
                id3v2(4, joined({frame(4, "TIT2",
                                       joined({Bytes{2}, utf16(u"Big Endian", true, false)}))})),
                {}},
        TagCase{"CommentsChosen",
                id3v2(3, joined({frame(3, "COMM", comment(0, text("iTunNORM"), text("0000"))),
                                 frame(3, "COMM", comment(0, {}, text("the real one")))})),
                {}},
        TagCase{"GenreForms",
                id3v2(3, joined({frame(3, "TCON", latin1("(20)(30)Fusion")),
                                 frame(3, "TIT2", latin1("x"))})),
                {}},
        TagCase{"GenreNumberPastTheList", id3v2(3, frame(3, "TCON", latin1("200"))), {}},
        TagCase{"GenreName", id3v2(3, frame(3, "TCON", latin1("Space Rock"))), {}},
        TagCase{
            "Unsynchronised",
            id3v2(3,
                  frame(3, "TIT2", joined({Bytes{0}, text("ab"), Bytes{0xFF, 0x00}, text("cd")})),
                  0x80),
            {}},
        TagCase{
            "Apev2",
            {},
            ape(joined({ape_item("Title", text("Ape Title")),
                        ape_item("ARTIST", joined({text("A"), Bytes{0}, text("B")})),
                        ape_item("Year", text("2011")), ape_item("Track", text("4/9")),
                        ape_item("Genre", text("Dub")), ape_item("Comment", text("ape comment"))}),
                6, false)},
        TagCase{"Apev2WithHeader",
                {},
                ape(joined({ape_item("TITLE", text("Headed")), ape_item("cover", Bytes(40, 7), 2)}),
                    2, true)},
        TagCase{"Id3v1", {}, id3v1("Old Tag Title", "1975", text("v1 comment"), 17)},
        TagCase{"Id3v11Track",
                {},
                id3v1("T", "19xx", joined({text("short"), Bytes(23, 0), Bytes{0, 5}}), 255)},
        TagCase{"AllThree", id3v2(3, frame(3, "TIT2", latin1("From ID3v2"))),
                joined({ape(joined({ape_item("TITLE", text("From APE")),
                                    ape_item("ALBUM", text("APE Album"))}),
                            2, false),
                        id3v1("From ID3v1", "2000", text("v1"), 0)})},
        TagCase{"EmptyFieldsFallBack", id3v2(3, frame(3, "TIT2", latin1(""))),
                id3v1("Fallback", "", {}, 12)},
        TagCase{"FrameSizePastTheTag",
                id3v2(3, joined({frame(3, "TIT2", latin1("kept")),
                                 frame(3, "TPE1", latin1("lost"), 100000)})),
                {}},
        TagCase{"TagSizeLies", id3v2(3, frame(3, "TIT2", latin1("cut short")), 0, 12), {}},
        TagCase{"OddUtf16",
                id3v2(3, frame(3, "TIT2", joined({Bytes{1, 0xFF, 0xFE, 'a', 0, 'b'}}))),
                {}},
        TagCase{"ApeCountLies", {}, ape(ape_item("TITLE", text("only one")), 1000, false)}),
    [](const testing::TestParamInfo<TagCase>& test) { return std::string(test.param.name); });

// Text that cannot be decoded (a lone UTF-16 surrogate, bytes that are no UTF-8) keeps what
// can, with U+FFFD in its place, where mpadec shows an empty line.
TEST(TagTextHostile, UndecodableTextIsReplaced)
{
    const Bytes surrogate =
        id3v2(3, frame(3, "TIT2", joined({Bytes{1}, utf16(u"x\xD800y", false, true)})));
    // C3 asks for a continuation byte and gets a parenthesis, which must survive as a character of
    // its own; F8 cannot start a sequence. Each therefore costs one U+FFFD.
    const Bytes bad_utf8 =
        id3v2(4, frame(4, "TIT2", joined({Bytes{3}, text("a\xC3("), text("\xF8z")})));
    for (const auto& [tag, expected] : {std::pair{surrogate, "x\xEF\xBF\xBDy"},
                                        std::pair{bad_utf8, "a\xEF\xBF\xBD(\xEF\xBF\xBDz"}}) {
        const Bytes bytes = joined({tag, audio()});
        auto stream = mpeg_audio::Stream::open_memory(bytes, library_options());
        // The title is optional, so this fails for a missing title as well as for a wrong one.
        EXPECT_EQ(stream.facts().tag_text.title, expected);
    }
}

// Tags whose sizes, counts and lengths are random: never a crash, and text that is UTF-8.
TEST(TagTextHostile, RandomTagsNeverCrash)
{
    // The fixed seed repeats the same damage on each run, so the round number printed with a
    // failure is enough to find its tag again.
    std::mt19937 random(19);
    const Bytes base = audio();
    const std::vector<Bytes> seeds = {
        id3v2(3, GOOD_TEXT), id3v2(4, GOOD_TEXT), id3v2(2, GOOD_TEXT),
        ape(joined({ape_item("TITLE", text("t")), ape_item("YEAR", text("1"))}), 2, true),
        id3v1("t", "1", text("c"), 1)};
    for (int round = 0; round < 400; round++) {
        // The five seeds take turns, 80 rounds each, and every round starts from an undamaged
        // copy.
        Bytes tag = seeds[static_cast<std::size_t>(round) % seeds.size()];
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; i++)
            tag[random() % tag.size()] = static_cast<std::uint8_t>(random());
        const bool front = tag[0] == 'I';
        const Bytes stream = front ? joined({tag, base}) : joined({base, tag});
        // Refusing the stream with the library's own error is an accepted outcome. An exception of
        // another type is not caught and fails the test.
        try {
            auto opened = mpeg_audio::Stream::open_memory(stream, library_options());
            const mpeg_audio::TagText& found = opened.facts().tag_text;
            for (const auto* field :
                 {&found.title, &found.artist, &found.album, &found.genre, &found.comment}) {
                if (*field) {
                    EXPECT_TRUE(valid_utf8(**field)) << round;
                }
            }
        } catch (const mpeg_audio::Error&) {
        }
    }
}

}  // namespace
