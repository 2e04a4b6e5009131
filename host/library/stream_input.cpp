/*
 * Gives a decode its frames from one of two sources: a random-access one through an index, or a
 * sequential one through a scanner. start builds whichever fits and must run before the info or
 * the frames are asked for.
 */
#include "stream_input.h"

#include <algorithm>

#include "host_error.h"

namespace mpa_internal {

using namespace mpa_host;

StreamInput::StreamInput(std::unique_ptr<RandomAccessSource> random, bool shareable)
    : random(std::move(random)),
      shared(shareable)
{
}

StreamInput::StreamInput(std::unique_ptr<ByteSource> bytes) : bytes(std::move(bytes)) {}

void StreamInput::start(ScanNotice notice, bool check_crc)
{
    if (random)
        index = std::make_shared<FrameIndex>(*random, std::move(notice), check_crc);
    else
        scanner = std::make_shared<FrameScanner>(*bytes, std::move(notice));
}

std::unique_ptr<IndexedFrames> StreamInput::indexed_from(std::size_t first) const
{
    if (!index)
        return nullptr;
    return std::make_unique<IndexedFrames>(*index, *random, first);
}

int StreamInput::most_channels() const
{
    // Needs a random-access source. Its own reader leaves the index untouched, and the scan stops
    // at the first frame with two channels; with no frames found the answer is 1.
    SequentialReader reader(*random);
    FrameScanner headers(reader);
    try {
        while (headers.next() && headers.info().most_channels < 2) {
        }
    } catch (const HostError&) {
        // The frames before a failure are those that decode.
    }
    return std::max(1, headers.info().most_channels);
}

}  // namespace mpa_internal
