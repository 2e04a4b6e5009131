/*
 * Supplies compressed bytes from a stdio file, the standard input descriptor or memory through one
 * read call. Each fills the front of the caller's buffer, and 0 stands for the end, so failures
 * leave as exceptions.
 */
#include "byte_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host_error.h"

namespace mpa_host {

FileSource::FileSource(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "rb"))
{
    const int error = errno;
    if (!file)
        throw_system_error("cannot open for reading", error);
}

std::size_t FileSource::read(std::span<std::uint8_t> into)
{
    const std::size_t got = std::fread(into.data(), 1, into.size(), file.get());
    const int error = errno;
    // A read that fails after some bytes still returns them; only one that gets nothing throws.
    if (got == 0 && std::ferror(file.get()))
        throw_system_error<InputError>("cannot read", error);
    return got;
}

std::size_t StdinSource::read(std::span<std::uint8_t> into)
{
    // Straight from the descriptor: no stdio buffer to share with anything else in the process.
    const ssize_t got = ::read(STDIN_FILENO, into.data(), into.size());
    const int error = errno;
    if (got < 0)
        throw_system_error<InputError>("cannot read standard input", error);
    return static_cast<std::size_t>(got);
}

std::size_t MemorySource::read(std::span<std::uint8_t> into)
{
    const std::size_t count = std::min(into.size(), bytes.size());
    std::copy_n(bytes.begin(), count, into.begin());
    // With 10 bytes left and room for 4, this keeps the last 6 for the next call.
    bytes = bytes.subspan(count);
    return count;
}

}  // namespace mpa_host
