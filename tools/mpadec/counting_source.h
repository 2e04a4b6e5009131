// A byte source that tells how many bytes have gone through it, for the progress line.
#pragma once

#include <cstdint>
#include <functional>

#include "byte_source.h"

class CountingSource final : public ByteSource {
public:
    CountingSource(ByteSource& source, std::function<void(std::uint64_t)> on_read)
        : source(source), on_read(std::move(on_read))
    {
    }
    std::size_t read(std::span<std::uint8_t> into) override
    {
        const std::size_t got = source.read(into);
        on_read(got);
        return got;
    }

private:
    ByteSource& source;
    std::function<void(std::uint64_t)> on_read;
};
