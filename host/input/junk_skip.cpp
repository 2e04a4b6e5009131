#include "junk_skip.h"

#include <algorithm>
#include <cstring>

namespace mpa_host {

namespace {

// What the first two bytes of a frame header ("FF" and three more sync bits) and of the tags
// "ID3", "APETAGEX" and "TAG" must be: the first byte, and the second under a mask.
struct Start {
    std::uint8_t first;
    std::uint8_t second_mask;
    std::uint8_t second;
};
constexpr Start STARTS[] = {
    {0xFF, 0xE0, 0xE0}, {'I', 0xFF, 'D'}, {'A', 0xFF, 'P'}, {'T', 0xFF, 'A'}};

constexpr std::size_t BLOCK_SIZE = 16;
// The compiler's vector type: one compare covers a block (an SSE2 or NEON register).
using Block = std::uint8_t __attribute__((vector_size(BLOCK_SIZE)));

// Whether a start lies at one of the block's positions; reads one byte past the block.
bool block_has_start(const std::uint8_t* bytes)
{
    Block firsts;
    Block seconds;
    std::memcpy(&firsts, bytes, BLOCK_SIZE);
    std::memcpy(&seconds, bytes + 1, BLOCK_SIZE);
    decltype(firsts == 0) hits{};
    for (const Start& start : STARTS)
        hits |= (firsts == start.first) & ((seconds & start.second_mask) == start.second);
    std::uint64_t words[BLOCK_SIZE / 8];
    std::memcpy(words, &hits, BLOCK_SIZE);
    return std::any_of(std::begin(words), std::end(words),
                       [](std::uint64_t word) { return word != 0; });
}

// The last byte has no second one to look at: its first alone makes it a candidate.
bool starts_at(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::any_of(std::begin(STARTS), std::end(STARTS), [&](const Start& start) {
        return bytes[at] == start.first &&
               (at + 1 == bytes.size() || (bytes[at + 1] & start.second_mask) == start.second);
    });
}

}  // namespace

std::size_t junk_before_candidate(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    while (at + BLOCK_SIZE < bytes.size()) {
        if (block_has_start(bytes.data() + at))
            break;
        at += BLOCK_SIZE;
    }
    while (at < bytes.size() && !starts_at(bytes, at))
        at++;
    return at;
}

}  // namespace mpa_host
