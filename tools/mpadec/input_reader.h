// An input named on the command line as the library reads it: a regular file, read at any
// offset, or standard input (or a FIFO), read once front to back. It tells how far reading has
// reached, for the progress line, and keeps the input's first bytes, to say what an input that
// holds no MPEG audio is instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "byte_source.h"
#include "input_start.h"
#include "mpeg_audio.hpp"
#include "unique_fd.h"

class InputReader {
public:
    // Takes the bytes each read reaches past what was read before.
    using Progress = std::function<void(std::uint64_t bytes)>;

    // A decode's blocks; the frame index alone, which reads each byte once, is faster with
    // blocks that stay in the processor's cache: a 50 MB stream's facts in 26 ms, not 42.
    static constexpr std::size_t DECODE_BLOCK_BYTES = 256 * 1024;
    static constexpr std::size_t INDEX_BLOCK_BYTES = 64 * 1024;

    // Opens the input; throws HostError when it cannot (Interrupted where a signal cut it short).
    InputReader(const std::string& input, Progress progress,
                std::size_t block_bytes = DECODE_BLOCK_BYTES);
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // A stream over the input, which the reader must outlive.
    mpeg_audio::Stream open(const mpeg_audio::Options& options);

    // What the library's error means for this input (see StartKeepingSource::explain).
    std::string explain(const std::string& error) const { return kept.explain(error); }

private:
    // The descriptor read at the read position, by offset where it can seek; then a block
    // is read at a time and kept, so that the library's reads of a frame or a few cost no
    // call of their own.
    class Descriptor final : public mpa_host::ByteSource {
    public:
        Descriptor(mpa_host::UniqueFd descriptor, bool seekable, std::string name,
                   std::size_t block_bytes);
        std::size_t read(std::span<std::uint8_t> into) override;
        bool can_seek() const { return seekable; }
        void seek(std::uint64_t offset) { position = offset; }
        std::uint64_t offset() const { return position; }

    private:
        mpa_host::UniqueFd descriptor;
        bool seekable;
        std::string name;  // for its errors
        std::size_t block_bytes;
        std::uint64_t position = 0;
        // Storage left uninitialised, which pread fills: a block sized and zeroed before each
        // read cost a page fault for every page, where a short file touches one.
        struct Block {
            std::unique_ptr<std::uint8_t[]> storage;
            std::size_t capacity = 0;
            std::size_t size = 0;  // the bytes read into it
            std::uint64_t offset = 0;
            bool holds(std::uint64_t at) const { return at >= offset && at < offset + size; }
            std::span<const std::uint8_t> bytes() const { return {storage.get(), size}; }
        };
        Block block;
    };

    std::size_t read(std::span<std::uint8_t> into);

    Descriptor input;
    StartKeepingSource kept{input};
    Progress progress;
    std::uint64_t reached = 0;
};
