#include "input_ends.h"

#include <algorithm>

#include "tag_reader.h"

using namespace mpa_host;

namespace {

// A larger ID3v2 tag (cover art, mostly) is left out.
constexpr std::uint64_t MAX_START = 16 << 20;
// Room for an APE tag and an ID3v1 tag at the end.
constexpr std::size_t KEPT_END = 1 << 20;

}  // namespace

EndsKeepingSource::EndsKeepingSource(ByteSource& source)
    : source(source),
      start_wanted(TAG_PROBE_SIZE)
{
}

std::size_t EndsKeepingSource::read(std::span<std::uint8_t> into)
{
    const std::size_t got = source.read(into);
    const std::span<const std::uint8_t> bytes = into.first(got);
    keep_start(bytes);
    last.insert(last.end(), bytes.begin(), bytes.end());
    // Trimmed only once twice the room is used, so that each byte moves at most once more.
    if (last.size() > 2 * KEPT_END)
        last.erase(last.begin(), last.end() - KEPT_END);
    read_so_far += got;
    return got;
}

void EndsKeepingSource::keep_start(std::span<const std::uint8_t> bytes)
{
    for (;;) {
        const std::size_t take =
            std::min(bytes.size(), start_wanted - std::min(start_wanted, start.size()));
        start.insert(start.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (start_known || start.size() < TAG_PROBE_SIZE)
            return;
        start_known = true;
        const auto tag = recognise_tag(start, 0);
        if (tag && tag->info.kind.starts_with("ID3v2"))
            start_wanted = static_cast<std::size_t>(std::min(tag->info.size, MAX_START));
    }
}

std::vector<std::uint8_t> EndsKeepingSource::ends() const
{
    std::vector<std::uint8_t> bytes = start;
    const std::uint64_t last_from = read_so_far - last.size();
    const std::uint64_t overlap = start.size() > last_from ? start.size() - last_from : 0;
    bytes.insert(bytes.end(), last.begin() + static_cast<std::ptrdiff_t>(overlap), last.end());
    return bytes;
}
