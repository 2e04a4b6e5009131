// Recognises the metadata tags found in MPEG audio files: ID3v2 (usually at the start, also
// between frames), ID3v1 (128 bytes, usually at the end) and APE (before an ID3v1 or at the end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "stream_info.h"

namespace mpa_host {

// Bytes that show what any tag is; an ID3v1 tag needs all its 128.
constexpr std::size_t TAG_PROBE_SIZE = 128;

struct FoundTag {
    Tag info;            // where the whole tag lies in the input
    std::uint64_t skip;  // bytes from where it was recognised to its end
};

// The tag that starts at bytes (what the input holds from the input offset `offset` on, up to
// TAG_PROBE_SIZE bytes or fewer at the end), or nothing. An APE tag without a header is
// recognised at its footer, the end of the tag, so its start lies before offset.
std::optional<FoundTag> recognise_tag(std::span<const std::uint8_t> bytes, std::uint64_t offset);

}  // namespace mpa_host
