// Where a library stream's frames come from: a seekable source, indexed as far as reading and
// seeking need, or a source read once, front to back, through a frame scanner.
#pragma once

#include <cstddef>
#include <memory>

#include "byte_source.h"
#include "frame_index.h"
#include "frame_scanner.h"
#include "indexed_frames.h"
#include "random_access_source.h"
#include "stream_info.h"

namespace mpa_internal {

using namespace mpa_host;

class StreamInput {
public:
    // No source yet.
    StreamInput() = default;
    // shareable: the source can be read from many threads at once (a file, memory), so that
    // the twins of read_all may share it and its index once that is complete.
    StreamInput(std::unique_ptr<RandomAccessSource> random, bool shareable);
    explicit StreamInput(std::unique_ptr<ByteSource> bytes);

    // Starts the index or the scanner; what either passes over goes to notice.
    void start(ScanNotice notice, bool check_crc);

    bool can_seek() const { return index != nullptr; }
    bool shareable() const { return shared; }
    const StreamInfo& info() const { return index ? index->info() : scanner->info(); }
    // The seekable source's index; null for a source read once.
    FrameIndex* frame_index() const { return index.get(); }
    // The indexed frames from frame first on, read anew, valid while the input is; null for
    // a source read once, whose frames come from scanned() alone.
    std::unique_ptr<IndexedFrames> indexed_from(std::size_t first) const;
    FrameScanner& scanned() const { return *scanner; }
    // The largest channel count among a seekable source's frames, from a scan of their
    // headers of its own, which says nothing: the index says what it finds as reading
    // reaches it.
    int most_channels() const;

    // An input over the same source and index, for a twin on another thread: only for a
    // shareable source whose index is complete.
    StreamInput twin() const { return *this; }

private:
    std::shared_ptr<RandomAccessSource> random;
    std::shared_ptr<ByteSource> bytes;
    std::shared_ptr<FrameIndex> index;
    std::shared_ptr<FrameScanner> scanner;
    bool shared = false;
};

}  // namespace mpa_internal
