/*
 * Feeds an input's bytes to the MPEG audio library through callbacks. A read by the library goes
 * to InputReader::read, from there through kept, which notes the first bytes, and on to the
 * Descriptor, which holds the read position. A seek sets only that position, and the next read
 * acts on it. Progress is worked out from the position after each read.
 */
#include "input_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "host_error.h"
#include "job_plan.h"

using namespace mpa_host;

namespace {

UniqueFd open_descriptor(const std::string& input)
{
    // The copy is numbered 3 or higher, so it cannot land on a standard stream's number. It shares
    // its file offset with standard input.
    if (input == STANDARD_STREAM) {
        // A copy, so that closing it leaves standard input open.
        UniqueFd copy(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
        if (!copy)
            throw_system_error("cannot read standard input", errno);
        return copy;
    }
    UniqueFd file(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        throw_system_error("cannot open for reading", errno);
    return file;
}

// A failed fstat counts as not regular, so the input is then read front to back.
bool is_regular(const UniqueFd& descriptor)
{
    struct stat status {};
    return ::fstat(descriptor.get(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

InputReader::Descriptor::Descriptor(UniqueFd descriptor, bool seekable, std::string name,
                                    std::size_t block_bytes)
    : descriptor(std::move(descriptor)),
      seekable(seekable),
      name(std::move(name)),
      block_bytes(block_bytes)
{
}

std::size_t InputReader::Descriptor::read(std::span<std::uint8_t> into)
{
    if (!seekable) {
        const ssize_t got = ::read(descriptor.get(), into.data(), into.size());
        if (got < 0)
            throw_system_error(name, errno);
        position += static_cast<std::uint64_t>(got);
        return static_cast<std::size_t>(got);
    }
    // A new block starts at the position itself. A read that reaches the block's end comes back
    // short: with 144 bytes left in it, a request for 1000 gets 144, and the next read fetches the
    // following block.
    if (!block.holds(position)) {
        const std::size_t wanted = std::max(block_bytes, into.size());
        if (block.capacity < wanted) {
            block.storage = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
            block.capacity = wanted;
        }
        // Emptied first, so that if pread fails the block does not claim to hold bytes.
        block.size = 0;
        const ssize_t got =
            ::pread(descriptor.get(), block.storage.get(), wanted, static_cast<off_t>(position));
        if (got < 0)
            throw_system_error(name, errno);
        block.size = static_cast<std::size_t>(got);
        block.offset = position;
    }
    const auto held = block.bytes().subspan(static_cast<std::size_t>(position - block.offset));
    const std::size_t count = std::min(held.size(), into.size());
    std::copy_n(held.begin(), count, into.begin());
    position += count;
    return count;
}

InputReader::InputReader(const std::string& input, Progress progress, std::size_t block_bytes)
    : input([&] {
          UniqueFd descriptor = open_descriptor(input);
          // Standard input is read in sequence even when it is a redirected file.
          const bool seekable = input != STANDARD_STREAM && is_regular(descriptor);
          return Descriptor(std::move(descriptor), seekable,
                            input == STANDARD_STREAM ? "cannot read standard input" : "cannot read",
                            block_bytes);
      }()),
      progress(std::move(progress))
{
}

std::size_t InputReader::read(std::span<std::uint8_t> into)
{
    const std::size_t got = kept.read(into);
    const std::uint64_t end = input.offset();
    // Bytes read again after a seek back are not counted twice: with 1000 reached, a read ending
    // at 700 reports nothing and one ending at 1200 reports 200.
    if (progress && end > reached) {
        progress(end - reached);
        reached = end;
    }
    return got;
}

mpeg_audio::Stream InputReader::open(const mpeg_audio::Options& options)
{
    const auto read = [this](std::span<std::uint8_t> into) { return this->read(into); };
    if (!input.can_seek())
        return mpeg_audio::Stream::open_callback(read, {}, options);
    return mpeg_audio::Stream::open_callback(
        read,
        [this](std::uint64_t offset) {
            input.seek(offset);
            return true;
        },
        options);
}
