// What the frame reader says of an input as it scans it, sorted for --info --json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ReaderNotes {
    std::uint64_t damaged_frames = 0;          // left out for their damaged headers
    std::vector<std::string> damaged_headers;  // the reader's line about each of them
    std::optional<std::string> cut_end;        // the last frame, cut short by the input's end

    // Keeps a line the reader wrote where it is one of the above.
    void take(const std::string& line);
};
