/*
 * Writes an output through a 64 KiB buffer and counts the bytes that reached the descriptor.
 * FIFOs, sockets and terminals given as inherited descriptors bypass the buffer, so what is
 * written shows up at once. Offsets and sizes are relative to start, the position the file had
 * when it was taken over. A failed write is remembered in failure, and later calls to write, flush
 * and close throw it again.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host_error.h"

using namespace mpa_host;

namespace {

// Large enough that each write(2) carries a good run of PCM.
constexpr std::size_t GATHERED_BYTES = 64 * 1024;

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path, ExistingFile existing)
    : file_name(path.string()),
      created(path),
      // Kept in one step: no file can appear between a look and the creation.
      descriptor(::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC |
                            (existing == ExistingFile::keep ? O_EXCL : O_TRUNC),
                        0666))
{
    if (!descriptor && errno == EEXIST && existing == ExistingFile::keep)
        throw OutputError(file_name + " exists, and is kept");
    if (!descriptor)
        fail("cannot create", errno);
    learn_position();
}

// Works on a duplicate, so closing this object leaves the caller's descriptor open; the two share
// one file position.
OutputFile::OutputFile(int inherited, std::string name)
    : file_name(std::move(name)),
      descriptor(::fcntl(inherited, F_DUPFD_CLOEXEC, 0))
{
    if (!descriptor)
        fail("cannot open", errno);
    struct stat status {};
    plays_as_it_comes = (::fstat(descriptor.get(), &status) == 0 &&
                         (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) ||
                        ::isatty(descriptor.get()) == 1;
    learn_position();
}

void OutputFile::learn_position()
{
    struct stat status {};
    const int flags = ::fcntl(descriptor.get(), F_GETFL);
    // With O_APPEND data goes to the end whatever the position, so a header could not be rewritten
    // in place; such a file counts as not seekable.
    if (::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        (flags & O_APPEND) != 0)
        return;
    const off_t position = ::lseek(descriptor.get(), 0, SEEK_CUR);
    can_seek = position >= 0;
    start = can_seek ? static_cast<std::uint64_t>(position) : 0;
}

void OutputFile::fail(const char* what, int why) const
{
    throw_system_error<OutputError>(std::string(what) + " " + file_name, why);
}

void OutputFile::fail_writing(int why)
{
    failure = "cannot write " + file_name + ": " + std::strerror(why);
    if (why == EINTR)
        throw Interrupted(failure);
    throw OutputError(failure);
}

void OutputFile::write(std::span<const std::uint8_t> bytes)
{
    if (!failure.empty())
        throw OutputError(failure);
    if (plays_as_it_comes) {
        flush();
        send(bytes);
        return;
    }
    // With 60,000 bytes gathered, 10,000 more would pass 65,536: the old bytes are sent first,
    // keeping the order, and the new ones gathered.
    if (gathered.size() + bytes.size() >= GATHERED_BYTES) {
        flush();
        if (bytes.size() >= GATHERED_BYTES) {
            send(bytes);
            return;
        }
    }
    gathered.insert(gathered.end(), bytes.begin(), bytes.end());
}

void OutputFile::flush()
{
    if (!failure.empty())
        throw OutputError(failure);
    send(gathered);
    gathered.clear();
}

void OutputFile::send(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::write(descriptor.get(), bytes.data(), bytes.size());
        // A result of 0 becomes EIO, as retrying it could loop for ever. A short write just goes
        // round again with the rest.
        if (sent <= 0)
            fail_writing(sent < 0 ? errno : EIO);
        reached += static_cast<std::uint64_t>(sent);
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
}

void OutputFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::pwrite(descriptor.get(), bytes.data(), bytes.size(),
                                      static_cast<off_t>(start + offset));
        // Retried here, unlike in send: after a stop is requested wake signals keep coming, and
        // the header must still be completed.
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            fail("cannot write", sent < 0 ? errno : EIO);
        offset += static_cast<std::uint64_t>(sent);
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
}

void OutputFile::truncate(std::uint64_t size)
{
    if (::ftruncate(descriptor.get(), static_cast<off_t>(start + size)) != 0)
        fail("cannot truncate", errno);
    // ftruncate can also lengthen a file, which must not raise the count of bytes written.
    reached = std::min(reached, size);
}

void OutputFile::discard()
{
    // Set first, so that nothing can be written after the discard, even if the removal fails.
    failure = "discarded " + file_name;
    gathered.clear();
    // An inherited descriptor has no path to remove, so its file is only emptied back to start.
    if (created.empty()) {
        truncate(0);
        return;
    }
    std::error_code error;
    if (!std::filesystem::remove(created, error))
        fail("cannot remove", error ? error.value() : ENOENT);
}

void OutputFile::close()
{
    flush();
    // release gives up ownership first, so the descriptor is not closed twice. The result matters
    // because some file systems report write errors only on close.
    if (::close(descriptor.release()) != 0)
        fail("cannot finish writing", errno);
}
