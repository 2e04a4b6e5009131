// The user's standard error: mpadec's own messages and the progress line, kept apart so that a
// message never lands in the middle of the progress line.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

class Console {
public:
    // Writes to descriptor, the real standard error; the progress line only when it is a terminal.
    explicit Console(int descriptor);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool is_terminal() const { return terminal; }
    // The terminal's columns as it has them now; 0 when it does not say.
    int width() const;

    // One line; a newline is added.
    void message(std::string_view line);
    // Replaces the progress line; ignored when the console is not a terminal.
    void status(std::string_view line);
    void clear_status();

private:
    void write(std::string_view text);
    void erase_status();

    int descriptor;
    bool terminal;
    std::mutex lock;
    std::string shown;  // the progress line on screen, empty when none is
};
