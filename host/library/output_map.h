// Where a library stream's output lies among its decoded samples.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "gapless_trimmer.h"
#include "stream_info.h"

namespace mpa_internal {

using namespace mpa_host;

// From begin to end, but for the padding that LAME's tag puts at the end of the first part of a
// stream whose layer changes (from gap_from to gap_to, where the second part starts).
struct OutputMap {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t gap_from = UINT64_MAX;
    std::uint64_t gap_to = UINT64_MAX;

    std::uint64_t gap() const { return gap_to - gap_from; }
    std::uint64_t decoded_at(std::uint64_t output) const
    {
        const std::uint64_t decoded = begin + output;
        return decoded < gap_from ? decoded : decoded + gap();
    }
    std::uint64_t output_at(std::uint64_t decoded) const
    {
        decoded = std::max(decoded, begin);
        if (decoded <= gap_from)
            return decoded - begin;
        return std::max(decoded, gap_to) - gap() - begin;
    }
    std::uint64_t length() const { return output_at(end); }
};

// The map of a stream of which a decode from the start gives `decoded` samples per channel
// through the frames known so far; second_part: the decoded sample where its second part
// starts, where that is known.
inline OutputMap output_map(const StreamInfo& info, bool gapless, std::uint64_t decoded,
                            std::optional<std::uint64_t> second_part)
{
    const OutputSpan span = output_span(info, gapless);
    OutputMap map;
    map.end = std::min(span.end, decoded);
    map.begin = std::min(span.begin, map.end);
    if (info.layer_change && second_part) {
        map.gap_to = std::max(*second_part, map.begin);
        map.gap_from = std::clamp(first_part_end(info, gapless), map.begin, map.gap_to);
    }
    return map;
}

}  // namespace mpa_internal
