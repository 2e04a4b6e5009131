// Reading the fixed fields of tags and header frames out of raw bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mpa_host {

inline bool starts_with(std::span<const std::uint8_t> bytes, std::string_view text)
{
    return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// The first count bytes (at most 4) as an unsigned number, most significant first.
inline std::uint32_t big_endian(std::span<const std::uint8_t> bytes, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; i++)
        value = value << 8 | bytes[i];
    return value;
}

// The first count bytes (at most 4) as an unsigned number, least significant first.
inline std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = count; i > 0; i--)
        value = value << 8 | bytes[i - 1];
    return value;
}

}  // namespace mpa_host
