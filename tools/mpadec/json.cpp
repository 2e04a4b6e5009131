/*
 * Builds JSON text by appending: the json_ functions turn single values into JSON text, and
 * JsonObject joins such texts under escaped keys. JsonObject inserts each value unchanged, so
 * callers must encode it first; a finished object can serve as a value too.
 */
#include "json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the front of text, 0 if there is none.
std::size_t utf8_sequence(std::string_view text)
{
    // Plain char may be signed, which would break the comparisons below. The text must not be
    // empty, as its first byte is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The length is tested first, so that byte(1) is not read past the end of a cut sequence.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; i++) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

}  // namespace

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = utf8_sequence(text);
        if (length == 0) {
            out += REPLACEMENT_CHARACTER;
            // Dropping a single byte keeps whatever valid text follows: E2 82 41 becomes two
            // replacement characters and then "A".
            text.remove_prefix(1);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return out + "\"";
}

std::string json_number(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[32];
    const auto result = std::to_chars(std::begin(text), std::end(text), value);
    // to_chars writes no terminator, so the end comes from result.ptr. The shortest form of a
    // double takes at most 24 characters and fits.
    return std::string(text, result.ptr);
}

std::string json_integer(long long value)
{
    return std::to_string(value);
}

JsonObject& JsonObject::add(std::string_view key, std::string_view json)
{
    // The closing brace is left to text(), so members can still be added after it was called. A
    // key added twice appears twice.
    members += members.empty() ? "{" : ",";
    members += json_string(key);
    members += ':';
    members += json;
    return *this;
}

JsonObject& JsonObject::add_or_null(std::string_view key, const std::optional<std::string>& json)
{
    return add(key, json ? std::string_view(*json) : std::string_view("null"));
}
