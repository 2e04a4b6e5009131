// The keys that steer playback, read from the terminal on standard input as they are typed,
// without waiting for Enter or showing them.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

enum class PlayerKey {
    pause,    // space: pauses, and goes on
    back,     // left arrow: 10 s back
    forward,  // right arrow: 10 s on
    next,     // n: the next track
    quit,     // q
};

class PlayerKeys {
public:
    // Puts the terminal into character mode for the object's life, Ctrl-C still a signal; where
    // standard input is no terminal, no key ever comes.
    PlayerKeys();
    // The terminal as it was.
    ~PlayerKeys();
    PlayerKeys(const PlayerKeys&) = delete;
    PlayerKeys& operator=(const PlayerKeys&) = delete;

    // The keys typed since the last call, waiting up to wait for the first one; other keys are
    // passed over.
    std::vector<PlayerKey> typed(std::chrono::milliseconds wait);

private:
    bool active = false;
    termios saved{};
    std::string pending;  // the start of an escape sequence whose end has not come yet
};

// The keys in typed, a terminal's bytes; an escape sequence cut short stays in typed for the
// next bytes to complete.
std::vector<PlayerKey> player_keys_in(std::string& typed);
