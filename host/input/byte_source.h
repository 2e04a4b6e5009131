// Where the compressed bytes come from, read a block at a time so memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

namespace mpa_host {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills the front of into; returns the bytes read, 0 only once the input is used up. Throws
    // HostError when the input cannot be read, Interrupted when a signal cut the read short.
    virtual std::size_t read(std::span<std::uint8_t> into) = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path);
    std::size_t read(std::span<std::uint8_t> into) override;

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file;
};

// The process's standard input, which may be a pipe: read as it comes, never sought.
class StdinSource final : public ByteSource {
public:
    std::size_t read(std::span<std::uint8_t> into) override;
};

// Bytes already in memory; they must outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    std::size_t read(std::span<std::uint8_t> into) override;

private:
    std::span<const std::uint8_t> bytes;
};

}  // namespace mpa_host
