// A file being written, whose failures say which file and why. Bytes are gathered here (but
// for an inherited pipe, socket or terminal) and go out by write(2) itself, so that how many
// reached the file is known exactly, also after a failure; once a write has failed nothing
// more goes out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "host_error.h"
#include "unique_fd.h"

// What creating an output does to a file already at its path.
enum class ExistingFile { replace, keep };

class OutputFile {
public:
    // Creates the file at path. One already there is emptied, or, to be kept, fails the creation.
    explicit OutputFile(const std::filesystem::path& path,
                        ExistingFile existing = ExistingFile::replace);
    // Writes through a copy of an open descriptor (such as the real standard output); name is
    // what messages call it.
    OutputFile(int descriptor, std::string name);

    const std::string& name() const { return file_name; }
    // Whether bytes already written can be overwritten: a regular file not opened for appending.
    bool seekable() const { return can_seek; }
    // Whether it was created from a path, rather than given as a descriptor.
    bool created_by_name() const { return !created.empty(); }

    // Appends; throws OutputError when the bytes, or earlier ones, cannot be written, and
    // Interrupted when a signal cut the write short (after which nothing more goes out either).
    void write(std::span<const std::uint8_t> bytes);
    // Sends what is gathered on to the file.
    void flush();
    // The bytes that have reached the file, counting from where this output began.
    std::uint64_t written() const { return reached; }

    // Only for a seekable output, and only over bytes that have reached the file: overwrites
    // them, counting from where this output began.
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Cuts the file back to size bytes from where this output began.
    void truncate(std::uint64_t size);
    // Removes a file created by name; an output given as a descriptor is cut back to where it
    // began instead. Nothing more can be written.
    void discard();

    // Flushes and closes; a file dropped without close loses what has not been flushed.
    void close();

private:
    void learn_position();
    void send(std::span<const std::uint8_t> bytes);
    [[noreturn]] void fail(const char* what, int why) const;
    [[noreturn]] void fail_writing(int why);

    std::string file_name;
    std::filesystem::path created;  // empty for an output given as a descriptor
    mpa_host::UniqueFd descriptor;
    std::vector<std::uint8_t> gathered;
    bool can_seek = false;
    // An inherited pipe, socket or terminal (standard output), whose reader may play what it
    // gets at once: each write goes out as it comes.
    bool plays_as_it_comes = false;
    std::string failure;  // why a write failed, after which nothing more goes out
    std::uint64_t start =
        0;  // an inherited descriptor may already stand past the start of its file
    std::uint64_t reached = 0;
};
