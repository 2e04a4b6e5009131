/*
 * Three byte sources share one contract: read puts at most the span's length into it and returns
 * the count, and 0 for a non-empty span means the end.
 */
#include "byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "host_error.h"

FileSource::FileSource(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "rb"))
{
    if (!file)
        throw HostError("cannot open for reading: " + std::string(std::strerror(errno)));
}

std::size_t FileSource::read(std::span<std::uint8_t> into)
{
    // When an error follows some bytes, those bytes are returned first; the stream's error flag
    // stays set, so a later call that gets nothing throws.
    const std::size_t got = std::fread(into.data(), 1, into.size(), file.get());
    if (got == 0 && std::ferror(file.get()))
        throw HostError("cannot read: " + std::string(std::strerror(errno)));
    return got;
}

std::size_t StdinSource::read(std::span<std::uint8_t> into)
{
    // Straight from the descriptor: no stdio buffer to share with anything else in the process.
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, into.data(), into.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw HostError("cannot read standard input: " + std::string(std::strerror(errno)));
    }
}

std::size_t MemorySource::read(std::span<std::uint8_t> into)
{
    const std::size_t count = std::min(into.size(), bytes.size());
    std::copy_n(bytes.begin(), count, into.begin());
    // Ten bytes read through a span of four come out as 4, 4, 2 and then 0.
    bytes = bytes.subspan(count);
    return count;
}
