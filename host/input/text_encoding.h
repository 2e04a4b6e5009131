// The text encodings of tags, made UTF-8. What cannot be decoded (a byte sequence that is no
// UTF-8, a lone UTF-16 surrogate) becomes U+FFFD, so the text is always valid UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mpa_host {

std::string utf8_from_latin1(std::span<const std::uint8_t> bytes);
std::string utf8_checked(std::span<const std::uint8_t> bytes);
// An odd last byte is left out.
std::string utf8_from_utf16(std::span<const std::uint8_t> bytes, bool big_endian);
// The values of a field that holds several, as one text: separated by spaces.
std::string joined(const std::vector<std::string>& values);

}  // namespace mpa_host
