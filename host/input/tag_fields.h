// The text of a stream's tags (title, artist, album, year, track, genre, comment), read as
// mpadec --info shows it: where several tags give a field, ID3v2 comes first, then APE, then
// ID3v1. Reading never trusts a size: a field that lies past the bytes given is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <mpeg-audio-decoder/mpeg_audio.hpp>

namespace mpa_host {

// What one tag says, in UTF-8: an empty text or a zero number is a field it does not give.
struct TagFields {
    std::string title;
    std::string artist;
    std::string album;
    std::string genre;
    std::string comment;
    unsigned year = 0;
    unsigned track = 0;
    // The track field as the tag writes it ("3/12"), where the tag has one.
    std::optional<std::string> track_text;
};

// The tags read so far whose text counts: the first ID3v2 tag, the last APE and ID3v1 ones
// (those at the end of a file).
struct TagsRead {
    std::optional<TagFields> id3v2;
    std::optional<TagFields> ape;
    std::optional<TagFields> id3v1;
};

// The fields of a whole tag of that kind ("ID3v2.3", "APEv2", "ID3v1.1"...), as far as bytes
// hold it; an ID3v2 tag from its header on, an APE tag from its header or its first item to
// its footer.
TagFields read_id3v2_fields(std::span<const std::uint8_t> tag);
TagFields read_ape_fields(std::span<const std::uint8_t> tag);
TagFields read_id3v1_fields(std::span<const std::uint8_t> tag);

// Keeps the fields of a tag of that kind where they count.
void keep_tag_fields(TagsRead& tags, const std::string& kind, std::span<const std::uint8_t> tag);

// The fields of the stream's tags, each as the first tag in that order gives it.
mpeg_audio::TagText stream_tag_text(const TagsRead& tags);

// The name of an ID3v1 genre number; empty past the list.
std::string id3v1_genre(unsigned number);

// A number as the start of text gives it, after white space and a sign (0 where none does);
// whole says whether the text held nothing else.
int leading_number(const std::string& text, bool* whole = nullptr);

}  // namespace mpa_host
