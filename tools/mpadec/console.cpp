#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "interruption.h"

namespace {

constexpr std::string_view ERASE_LINE = "\r\033[K";

}  // namespace

Console::Console(int descriptor) : descriptor(descriptor), terminal(::isatty(descriptor) == 1) {}

int Console::width() const
{
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void Console::write(std::string_view text)
{
    // Nobody is left to tell when the user's own standard error fails: give up quietly, as
    // when it blocks once a stop has been asked for.
    while (!text.empty()) {
        const ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR && !interruption())
            continue;
        if (written <= 0)
            return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Console::erase_status()
{
    if (!shown.empty())
        write(ERASE_LINE);
}

void Console::message(std::string_view line)
{
    const std::lock_guard guard(lock);
    erase_status();
    std::string text(line);
    text += '\n';
    write(text);
    // The progress line comes back with its next update.
    shown.clear();
}

void Console::status(std::string_view line)
{
    if (!terminal)
        return;
    const std::lock_guard guard(lock);
    std::string text(ERASE_LINE);
    text += line;
    write(text);
    shown = line;
}

void Console::clear_status()
{
    const std::lock_guard guard(lock);
    erase_status();
    shown.clear();
}
