// What became of each input of a run, counted as the inputs end on any thread, and the line
// that says it at the end.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

enum class InputEnd {
    decoded,
    damaged,  // decoded, with damaged frames
    kept,     // not decoded: its output exists and --no-clobber keeps it
    failed,
};

class BatchAccount {
public:
    void count(InputEnd end) { counts[static_cast<std::size_t>(end)]++; }
    std::size_t of(InputEnd end) const { return counts[static_cast<std::size_t>(end)]; }

    // "mpadec: 12 inputs: 9 decoded, 1 damaged, 1 kept, 1 failed", naming only what happened.
    std::string summary() const;

private:
    std::atomic<std::size_t> counts[4]{};
};
