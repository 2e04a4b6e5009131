// A byte source that hands a fuzz input out in the pieces a ChunkCutter cuts.
#pragma once

#include <algorithm>
#include <span>

#include "byte_source.h"
#include "chunk_cutter.h"

// Short reads of any length, as from a pipe.
class DribbleSource final : public mpa_host::ByteSource {
public:
    explicit DribbleSource(ChunkCutter& cutter) : cutter(cutter) {}

    std::size_t read(std::span<std::uint8_t> into) override
    {
        while (leftover.empty() && !cutter.empty())
            leftover = cutter.next();
        // What the caller has no room for comes first next time.
        const std::size_t got = std::min(leftover.size(), into.size());
        std::copy_n(leftover.begin(), got, into.begin());
        leftover = leftover.subspan(got);
        return got;
    }

private:
    ChunkCutter& cutter;
    std::span<const std::uint8_t> leftover;
};
