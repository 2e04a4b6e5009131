/*
 * Reads the terminal without blocking and turns its bytes into keys. New bytes are added to those
 * left by the last call, and the parser removes what it has decided, so an arrow key split between
 * two reads is still recognised.
 */
#include "player_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

std::vector<PlayerKey> player_keys_in(std::string& typed)
{
    std::vector<PlayerKey> keys;
    std::size_t at = 0;
    while (at < typed.size()) {
        const char c = typed[at];
        if (c == '\x1b') {
            // Arrows: ESC [ C or ESC O C (a terminal in application mode), D for left.
            if (at + 1 == typed.size() ||
                (at + 2 == typed.size() && (typed[at + 1] == '[' || typed[at + 1] == 'O')))
                break;
            if ((typed[at + 1] == '[' || typed[at + 1] == 'O') &&
                (typed[at + 2] == 'C' || typed[at + 2] == 'D')) {
                keys.push_back(typed[at + 2] == 'C' ? PlayerKey::forward : PlayerKey::back);
                at += 3;
            } else {
                // Only the ESC is passed over and the rest read as plain bytes: ESC [ A yields no
                // key, as neither '[' nor 'A' means one.
                at += 1;
            }
            continue;
        }
        if (c == ' ')
            keys.push_back(PlayerKey::pause);
        else if (c == 'n' || c == 'N')
            keys.push_back(PlayerKey::next);
        else if (c == 'q' || c == 'Q')
            keys.push_back(PlayerKey::quit);
        at++;
    }
    typed.erase(0, at);
    return keys;
}

PlayerKeys::PlayerKeys()
{
    if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    termios keys = saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0, read() returns at once with what is there; any waiting is done by poll().
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    // Set only if the change succeeded, so the destructor restores nothing that was not changed.
    active = ::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
}

PlayerKeys::~PlayerKeys()
{
    if (active)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

std::vector<PlayerKey> PlayerKeys::typed(std::chrono::milliseconds wait)
{
    if (!active)
        return {};
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, static_cast<int>(wait.count())) <= 0 || !(input.revents & POLLIN))
        return {};
    char bytes[64];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0)
        pending.append(bytes, static_cast<std::size_t>(got));
    return player_keys_in(pending);
}
