#include "pcm_queue.h"

#include <algorithm>

namespace mpa_host {

void PcmQueue::write(std::span<const std::uint8_t> pcm)
{
    // Compacting only once half is spent moves each byte at most once more.
    if (front > bytes.size() / 2) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(front));
        front = 0;
    }
    bytes.insert(bytes.end(), pcm.begin(), pcm.end());
}

std::size_t PcmQueue::take(std::span<std::uint8_t> into)
{
    const std::size_t count = std::min(into.size(), size());
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(front), count, into.begin());
    front += count;
    return count;
}

void PcmQueue::drop(std::size_t count)
{
    front += std::min(count, size());
}

void PcmQueue::clear()
{
    bytes.clear();
    front = 0;
}

}  // namespace mpa_host
