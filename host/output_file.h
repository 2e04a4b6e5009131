// A file being written, whose failures say which file and why.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>

class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path);

    void write(std::span<const std::uint8_t> bytes);
    // Overwrites bytes already written, then goes on writing at the end.
    void overwrite(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Flushes and closes; a file dropped without close is closed silently.
    void close();

private:
    [[noreturn]] void fail(const char* what) const;

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::filesystem::path path;
    std::unique_ptr<std::FILE, Closer> file;
};
