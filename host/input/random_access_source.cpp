/*
 * Gives bytes from a file, a block of memory or a caller's functions through the same read calls,
 * and turns failures into the host's exceptions. The read_at methods fill the span until it is
 * full or the input ends, so a short count there means the end. The callback source keeps the
 * offset where the caller's stream stands and seeks only when a read asks for another place.
 * SequentialReader keeps an offset of its own and reads through a random-access source, which it
 * does not own.
 */
#include "random_access_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "host_error.h"

namespace mpa_host {

namespace {

// Runs one of the caller's functions, whose failure is the input's.
template <typename F>
decltype(auto) caller_function(const char* name, F&& f)
{
    try {
        return f();
    } catch (const HostError&) {
        // A HostError passes through as it is, without the message the handlers below put around
        // other exceptions.
        throw;
    } catch (const std::exception& error) {
        throw InputError("the " + std::string(name) + " function failed: " + error.what());
    } catch (...) {
        throw InputError("the " + std::string(name) + " function failed");
    }
}

// Reads until into is full or the input ends: a read function may hand out less at a time.
std::size_t read_fully(const ReadBytes& read, std::span<std::uint8_t> into)
{
    std::size_t total = 0;
    while (total < into.size()) {
        const std::size_t got = caller_function("read", [&] { return read(into.subspan(total)); });
        if (got == 0)
            break;
        // The claim is compared with the room left, not with the whole span: after 60 of 100
        // bytes, a claim of 50 is refused. Otherwise total would count bytes that have no place in
        // into.
        if (got > into.size() - total)
            throw InputError("the read function claims more bytes than it was asked for");
        total += got;
    }
    return total;
}

}  // namespace

RandomAccessFile::RandomAccessFile(const std::filesystem::path& path)
    : descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    // Throwing here means the destructor never runs, so close is not called with a negative
    // descriptor.
    if (descriptor < 0)
        throw HostError("cannot open for reading: " + std::string(std::strerror(errno)));
}

RandomAccessFile::~RandomAccessFile()
{
    ::close(descriptor);
}

std::size_t RandomAccessFile::read_at(std::uint64_t offset, std::span<std::uint8_t> into)
{
    std::size_t total = 0;
    while (total < into.size()) {
        // pread takes the offset with each call and leaves the descriptor's own position alone, so
        // no read depends on the one before it.
        const ssize_t got = ::pread(descriptor, into.data() + total, into.size() - total,
                                    static_cast<off_t>(offset + total));
        if (got == 0)
            break;
        if (got < 0) {
            // A signal came before any byte was read; the same place is tried again.
            if (errno == EINTR)
                continue;
            throw InputError("cannot read: " + std::string(std::strerror(errno)));
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::size_t RandomAccessMemory::read_at(std::uint64_t offset, std::span<std::uint8_t> into)
{
    // Must come before the subspan, which may not start past the end; it also means the offset
    // fits size_t.
    if (offset >= bytes.size())
        return 0;
    const auto rest = bytes.subspan(static_cast<std::size_t>(offset));
    const std::size_t count = std::min(into.size(), rest.size());
    std::copy_n(rest.begin(), count, into.begin());
    return count;
}

std::size_t RandomAccessCallbacks::read_at(std::uint64_t offset, std::span<std::uint8_t> into)
{
    // Reads that follow on from each other need no seek. Since position starts at 0, a first read
    // at 0 does not seek either, so the caller's stream must stand at its start.
    if (offset != position) {
        if (!caller_function("seek", [&] { return seek(offset); }))
            throw InputError("the seek function failed to move to byte " + std::to_string(offset));
        position = offset;
    }
    const std::size_t got = read_fully(read, into);
    position += got;
    return got;
}

std::size_t CallbackSource::read(std::span<std::uint8_t> into)
{
    // One call only: a short count goes back as it is, and 0 means the end.
    const std::size_t got = caller_function("read", [&] { return read_bytes(into); });
    if (got > into.size())
        throw InputError("the read function claims more bytes than it was asked for");
    return got;
}

std::size_t SequentialReader::read(std::span<std::uint8_t> into)
{
    const std::size_t got = source.read_at(offset, into);
    // Moves by what was read, not by what was asked for, so a short read skips nothing.
    offset += got;
    return got;
}

}  // namespace mpa_host
