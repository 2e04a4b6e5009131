// A file being written, whose failures say which file and why.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

class OutputFile {
public:
    // Creates the file at path, or empties it.
    explicit OutputFile(const std::filesystem::path& path);
    // Writes through a copy of an open descriptor (such as the real standard output); name is
    // what messages call it.
    OutputFile(int descriptor, std::string name);

    // Whether bytes already written can be overwritten: a regular file not opened for appending.
    bool seekable() const { return can_seek; }

    void write(std::span<const std::uint8_t> bytes);
    // Overwrites bytes already written, counting from where this output began, then goes on
    // writing at the end. Only for a seekable output.
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Flushes and closes; a file dropped without close is closed silently.
    void close();

private:
    void learn_position();
    [[noreturn]] void fail(const char* what) const;

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::string name;
    std::unique_ptr<std::FILE, Closer> file;
    bool can_seek = false;
    long start = 0;  // an inherited descriptor may already stand past the start of its file
};
