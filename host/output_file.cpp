#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "host_error.h"

OutputFile::OutputFile(const std::filesystem::path& path)
    : path(path), file(std::fopen(path.c_str(), "wb"))
{
    if (!file)
        fail("cannot create");
}

void OutputFile::fail(const char* what) const
{
    throw HostError(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

void OutputFile::write(std::span<const std::uint8_t> bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        fail("cannot write");
}

void OutputFile::overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    if (std::fseek(file.get(), static_cast<long>(offset), SEEK_SET) != 0)
        fail("cannot seek in");
    write(bytes);
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        fail("cannot seek in");
}

void OutputFile::close()
{
    if (std::fclose(file.release()) != 0)
        fail("cannot finish writing");
}
