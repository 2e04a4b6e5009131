/*
 * Decodes Latin-1, UTF-8 and UTF-16 bytes into code points and writes each one as UTF-8 through
 * append. The decoders replace what is malformed before it gets there, because append itself
 * checks nothing: a surrogate or a value past U+10FFFF would be written as invalid UTF-8. Empty
 * input gives empty text.
 */
#include "text_encoding.h"

namespace mpa_host {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

void append(std::string& text, char32_t point)
{
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        // U+00E9 becomes C3 A9: its top bits, 3, go into the lead byte and its low six, 0x29, into
        // the next.
        text += static_cast<char>(0xC0 | point >> 6);
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | point >> 12);
        text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | point >> 18);
        text += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The code point of the UTF-8 sequence at bytes[at], which it steps past; a sequence that is
// cut, overlong, a surrogate or past U+10FFFF is one replaced byte.
char32_t next_utf8(std::span<const std::uint8_t> bytes, std::size_t& at)
{
    // Stepping past the lead first means that every failure below uses up one byte: the loop in
    // utf8_checked always moves on, and the next byte is tried as a lead of its own.
    const std::uint8_t lead = bytes[at++];
    if (lead < 0x80)
        return lead;
    // A lead from 0x80 to 0xBF gives 0, as it can only continue a sequence.
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (more == 0 || lead > 0xF4 || at + static_cast<std::size_t>(more) > bytes.size())
        return REPLACEMENT;
    // Keeps the lead's payload: the mask is 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes.
    char32_t point = lead & (0x3F >> more);
    for (int i = 0; i < more; i++) {
        const std::uint8_t byte = bytes[at + static_cast<std::size_t>(i)];
        if ((byte & 0xC0) != 0x80)
            return REPLACEMENT;
        point = point << 6 | (byte & 0x3F);
    }
    // The least value that needs each length, indexed by more: C0 80 decodes to 0, below 0x80, and
    // is overlong.
    constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};
    if (point < SMALLEST[more] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000))
        return REPLACEMENT;
    // Only a valid sequence steps past its other bytes.
    at += static_cast<std::size_t>(more);
    return point;
}

}  // namespace

std::string utf8_from_latin1(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // A Latin-1 byte is its own code point, so nothing can fail here.
    for (const std::uint8_t byte : bytes)
        append(text, byte);
    return text;
}

std::string utf8_checked(std::span<const std::uint8_t> bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size();)
        append(text, next_utf8(bytes, at));
    return text;
}

std::string utf8_from_utf16(std::span<const std::uint8_t> bytes, bool big_endian)
{
    const auto unit = [&](std::size_t index) -> char32_t {
        const std::uint8_t first = bytes[2 * index];
        const std::uint8_t second = bytes[2 * index + 1];
        return big_endian ? char32_t(first) << 8 | second : char32_t(second) << 8 | first;
    };
    const std::size_t units = bytes.size() / 2;
    std::string text;
    for (std::size_t i = 0; i < units; i++) {
        const char32_t point = unit(i);
        // A high surrogate counts only with a low one right after it; the test of i + 1 comes
        // first to keep unit within the bytes.
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            // D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus 0x10000 = U+1F600.
            append(text, 0x10000 + ((point - 0xD800) << 10 | (unit(i + 1) - 0xDC00)));
            // The low surrogate is used up; otherwise the next pass would replace it as a lone
            // one.
            i++;
        } else {
            append(text, point >= 0xD800 && point < 0xE000 ? REPLACEMENT : point);
        }
    }
    return text;
}

std::string joined(const std::vector<std::string>& values)
{
    std::string text;
    // An empty value still gets its space.
    for (std::size_t i = 0; i < values.size(); i++)
        text += (i > 0 ? " " : "") + values[i];
    return text;
}

}  // namespace mpa_host
