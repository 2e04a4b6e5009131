/*
 * Writes bytes through a C stream, to a path or to a copy of an open descriptor, and can go back
 * to replace some already written. Both constructors end by learning whether the target can seek
 * and where this output begins, since overwrite counts offsets from there. Failures are thrown
 * with the text of errno, so nothing may disturb it before fail reads it.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host_error.h"

OutputFile::OutputFile(const std::filesystem::path& path)
    : name(path.string()), file(std::fopen(path.c_str(), "wb"))
{
    if (!file)
        fail("cannot create");
    learn_position();
}

OutputFile::OutputFile(int descriptor, std::string name) : name(std::move(name))
{
    // The copy lets close() leave the caller's descriptor open.
    const int copy = ::dup(descriptor);
    if (copy < 0)
        fail("cannot open");
    file.reset(::fdopen(copy, "wb"));
    if (!file) {
        // ::close may change errno, which fail still needs.
        const int why = errno;
        ::close(copy);
        errno = why;
        fail("cannot open");
    }
    learn_position();
}

void OutputFile::learn_position()
{
    const int descriptor = ::fileno(file.get());
    struct stat status {};
    const int flags = ::fcntl(descriptor, F_GETFL);
    // In append mode each write lands at the file's end, wherever the position was set, so going
    // back couldn't work.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        (flags & O_APPEND) != 0)
        return;
    // A descriptor may arrive partly written: with start at 100, overwrite at offset 4 lands on
    // byte 104.
    start = std::ftell(file.get());
    can_seek = start >= 0;
}

void OutputFile::fail(const char* what) const
{
    throw HostError(std::string(what) + " " + name + ": " + std::strerror(errno));
}

void OutputFile::write(std::span<const std::uint8_t> bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        fail("cannot write");
}

void OutputFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (std::fseek(file.get(), start + static_cast<long>(offset), SEEK_SET) != 0)
        fail("cannot seek in");
    write(bytes);
    // Later writes must continue at the end, not after the replaced bytes.
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        fail("cannot seek in");
}

void OutputFile::close()
{
    // fclose flushes the buffer, so a full disk may show only here. release() keeps the stream
    // from being closed a second time.
    if (std::fclose(file.release()) != 0)
        fail("cannot finish writing");
}
