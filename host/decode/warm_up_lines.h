// A seek's decoder says things that only its warm-up makes it say: it announces the stream's
// format again, and it refuses the back-steps of the frames it decodes only to fill its
// reservoir ("Can't step back"), which a decode from the start does not refuse. Those lines
// are left out; every other line, about the stream's health, goes on.
#pragma once

#include <cstddef>
#include <string_view>

class WarmUpLines {
public:
    // refused_step_backs: the frames the warm-up loses before its first decoded one.
    explicit WarmUpLines(std::size_t refused_step_backs) : refused_step_backs(refused_step_backs) {}

    // Whether the line goes on to the program.
    bool passes(std::string_view line);

private:
    std::size_t refused_step_backs;
};
