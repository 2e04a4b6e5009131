#include "tag_reader.h"

#include <algorithm>
#include <string>

#include "byte_fields.h"

namespace mpa_host {

namespace {

constexpr std::size_t ID3V2_HEADER_SIZE = 10;
constexpr std::size_t ID3V1_SIZE = 128;
constexpr std::size_t APE_HEADER_SIZE = 32;  // the footer has the same size and layout

std::optional<FoundTag> id3v2(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    if (bytes.size() < ID3V2_HEADER_SIZE || !starts_with(bytes, "ID3") || bytes[3] == 0xFF ||
        bytes[4] == 0xFF || (bytes[6] | bytes[7] | bytes[8] | bytes[9]) >= 0x80)
        return std::nullopt;
    // The size counts the bytes after the header in 7-bit digits; a footer adds another 10.
    const std::uint64_t body = std::uint64_t{bytes[6]} << 21 | std::uint64_t{bytes[7]} << 14 |
                               std::uint64_t{bytes[8]} << 7 | bytes[9];
    const bool footer = (bytes[5] & 0x10) != 0;
    const std::uint64_t size = ID3V2_HEADER_SIZE + body + (footer ? ID3V2_HEADER_SIZE : 0);
    return FoundTag{{"ID3v2." + std::to_string(bytes[3]), offset, size}, size};
}

std::optional<FoundTag> id3v1(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    if (bytes.size() < ID3V1_SIZE || !starts_with(bytes, "TAG"))
        return std::nullopt;
    // Version 1.1 keeps a track number in the last two bytes of the comment.
    const bool track = bytes[125] == 0 && bytes[126] != 0;
    return FoundTag{{track ? "ID3v1.1" : "ID3v1", offset, ID3V1_SIZE}, ID3V1_SIZE};
}

std::optional<FoundTag> ape(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    if (bytes.size() < APE_HEADER_SIZE || !starts_with(bytes, "APETAGEX"))
        return std::nullopt;
    const std::uint32_t version = little_endian(bytes.subspan(8), 4);
    // The size counts the items and the footer, not the header.
    const std::uint32_t size = little_endian(bytes.subspan(12), 4);
    const std::uint32_t flags = little_endian(bytes.subspan(20), 4);
    const bool reserved_clear = std::all_of(bytes.begin() + 24, bytes.begin() + 32,
                                            [](std::uint8_t byte) { return byte == 0; });
    if ((version != 1000 && version != 2000) || size < APE_HEADER_SIZE || !reserved_clear)
        return std::nullopt;
    const std::string kind = version == 2000 ? "APEv2" : "APEv1";
    const bool has_header = (flags & 0x80000000u) != 0;
    const bool is_header = (flags & 0x20000000u) != 0;
    if (is_header)
        return FoundTag{{kind, offset, APE_HEADER_SIZE + size}, APE_HEADER_SIZE + size};
    // Seen from its footer, the tag began size bytes before the footer's end.
    const std::uint64_t whole = size + (has_header ? APE_HEADER_SIZE : 0);
    const std::uint64_t end = offset + APE_HEADER_SIZE;
    const std::uint64_t start = end - std::min(whole, end);
    return FoundTag{{kind, start, end - start}, APE_HEADER_SIZE};
}

}  // namespace

std::optional<FoundTag> recognise_tag(std::span<const std::uint8_t> bytes, std::uint64_t offset)
{
    if (auto tag = id3v2(bytes, offset))
        return tag;
    if (auto tag = ape(bytes, offset))
        return tag;
    return id3v1(bytes, offset);
}

}  // namespace mpa_host
