// Bytes that can be read at any offset: a file, a block of memory, or a caller's read and
// seek functions. Frames are read from one of these by their place in the frame index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "byte_source.h"

namespace mpa_host {

class RandomAccessSource {
public:
    virtual ~RandomAccessSource() = default;
    // Fills the front of into from offset on; fewer bytes only at the end of the input.
    virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

class RandomAccessFile final : public RandomAccessSource {
public:
    explicit RandomAccessFile(const std::filesystem::path& path);
    ~RandomAccessFile() override;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;

private:
    int descriptor;
};

// The bytes must outlive the source.
class RandomAccessMemory final : public RandomAccessSource {
public:
    explicit RandomAccessMemory(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> bytes;
};

// A caller's functions: read fills the front of its span and returns the bytes read (0 only at
// the end); seek moves to an offset from the start and returns whether it could.
using ReadBytes = std::function<std::size_t(std::span<std::uint8_t>)>;
using SeekBytes = std::function<bool(std::uint64_t)>;

class RandomAccessCallbacks final : public RandomAccessSource {
public:
    RandomAccessCallbacks(ReadBytes read, SeekBytes seek)
        : read(std::move(read)),
          seek(std::move(seek))
    {
    }
    std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> into) override;

private:
    ReadBytes read;
    SeekBytes seek;
    std::uint64_t position = 0;
};

// A caller's read function as a source read once, front to back.
class CallbackSource final : public ByteSource {
public:
    explicit CallbackSource(ReadBytes read) : read_bytes(std::move(read)) {}
    std::size_t read(std::span<std::uint8_t> into) override;

private:
    ReadBytes read_bytes;
};

// A random-access source read front to back from offset 0, as the frame scanner reads.
class SequentialReader final : public ByteSource {
public:
    explicit SequentialReader(RandomAccessSource& source) : source(source) {}
    std::size_t read(std::span<std::uint8_t> into) override;

private:
    RandomAccessSource& source;
    std::uint64_t offset = 0;
};

}  // namespace mpa_host
