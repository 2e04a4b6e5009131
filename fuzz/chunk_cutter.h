// Cuts a fuzz input into chunks. The stream is the input's front, verbatim, so that the
// test vectors seed the fuzzers as they are; the last PLAN_BYTES bytes seed the generator
// that picks the chunk sizes and every other choice a target makes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

class ChunkCutter {
public:
    static constexpr std::size_t PLAN_BYTES = 8;

    explicit ChunkCutter(std::span<const std::uint8_t> input)
    {
        const std::size_t plan_size = std::min(input.size(), PLAN_BYTES);
        rest = input.first(input.size() - plan_size);
        for (std::uint8_t byte : input.last(plan_size))
            generator = generator << 8 | byte;
    }

    bool empty() const { return rest.empty(); }

    // The next chunk: empty, a few bytes, up to a few frames, a huge one with everything
    // left, or one cut at a sync as next_at_sync does, so that chunks often start at frame
    // headers as a host cuts them.
    std::span<const std::uint8_t> next()
    {
        std::size_t size = 0;
        const std::uint32_t kind = choice(16);
        if (kind == 0)
            size = 0;
        else if (kind < 5)
            size = 1 + choice(16);
        else if (kind < 9)
            size = 1 + choice(512);
        else if (kind < 11)
            size = 1 + choice(8192);
        else if (kind == 11)
            size = rest.size();
        else
            return next_at_sync();
        return take(std::min(size, rest.size()));
    }

    // A chunk that ends just before the next byte pair that looks like a frame sync, at
    // least one byte and at most a few frames on.
    std::span<const std::uint8_t> next_at_sync() { return take(up_to_sync(1 + choice(4096))); }

    // A value below bound (which must be positive), for choices besides chunk sizes.
    std::uint32_t choice(std::uint32_t bound) { return static_cast<std::uint32_t>(draw() % bound); }
    // A value anywhere in 64 bits.
    std::uint64_t any() { return draw(); }

private:
    // splitmix64: every plan gives a long, well-spread sequence.
    std::uint64_t draw()
    {
        std::uint64_t z = generator += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

    std::size_t up_to_sync(std::size_t at_least)
    {
        for (std::size_t i = at_least; i + 1 < rest.size(); i++) {
            if (rest[i] == 0xFF && (rest[i + 1] & 0xE0) == 0xE0)
                return i;
        }
        return rest.size();
    }

    std::span<const std::uint8_t> take(std::size_t size)
    {
        const auto chunk = rest.first(size);
        rest = rest.subspan(size);
        return chunk;
    }

    std::span<const std::uint8_t> rest;
    std::uint64_t generator = 0;
};
