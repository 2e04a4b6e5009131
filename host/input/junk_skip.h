// Walking through junk quickly: at most bytes of it neither a frame header nor a tag can start,
// which their first two bytes show; they are compared a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mpa_host {

// How many of the first bytes start neither the sync of a frame header nor a tag that
// recognise_tag knows, as far as the byte and the one after it show (the last byte is judged by
// itself); bytes.size() when none does. The candidates left are for the full checks.
std::size_t junk_before_candidate(std::span<const std::uint8_t> bytes);

}  // namespace mpa_host
