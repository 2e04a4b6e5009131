/*
 * Measures the terminal and rewraps the help text that CLI11 generates. help_width gives the
 * width, help_formatter builds a HelpFormatter from it, and the overrides there let the base class
 * write each text before passing it through wrapped, which works line by line. The subtractions on
 * the width are unsigned, so it must be greater than NAME_COLUMN + 1; help_width returns at least
 * 70.
 */
#include "help_layout.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <sstream>

namespace {

constexpr std::size_t PLAIN_WIDTH = 80;
// Below it a description column would be too narrow to read: the lines run on instead.
constexpr std::size_t NARROWEST = 40;
constexpr std::size_t NAME_COLUMN = 30;

std::string wrapped_line(const std::string& line, std::size_t width)
{
    // At width 20, "  alpha beta gamma delta" becomes "  alpha beta gamma" and "  delta". A blank
    // line, or one indented by half the width or more, is returned as it is.
    const std::size_t indent = line.find_first_not_of(' ');
    if (line.size() <= width || indent == std::string::npos || indent * 2 >= width)
        return line;
    std::string out;
    std::string current = line.substr(0, indent);
    std::istringstream words(line.substr(indent));
    std::string word;
    bool first = true;
    while (words >> word) {
        // A word longer than the room is never split: it gets a line to itself and runs over.
        if (!first && current.size() + 1 + word.size() > width) {
            out += current + "\n";
            current = std::string(indent, ' ');
            first = true;
        }
        current += (first ? "" : " ") + word;
        first = false;
    }
    return out + current;
}

class HelpFormatter final : public CLI::Formatter {
public:
    explicit HelpFormatter(std::size_t width) : width(width) { column_width(NAME_COLUMN); }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        // The column starts at the name column's width; a terminal wraps a full last column.
        const std::size_t room = width - NAME_COLUMN - 1;
        return wrapped(CLI::Formatter::make_option_desc(option), room);
    }
    std::string make_description(const CLI::App* app) const override
    {
        return wrapped(CLI::Formatter::make_description(app), width - 1);
    }
    std::string make_footer(const CLI::App* app) const override
    {
        return wrapped(CLI::Formatter::make_footer(app), width - 1);
    }

private:
    std::size_t width;
};

}  // namespace

std::string wrapped(const std::string& text, std::size_t width)
{
    std::string out;
    std::size_t start = 0;
    // The <= gives empty text one pass and keeps a line break that ends the text.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += wrapped_line(text.substr(start, end - start), width);
        if (end == text.size())
            break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::size_t help_width()
{
    winsize size{};
    // A terminal of 50 columns is reported as 70.
    if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return std::max<std::size_t>(size.ws_col, NARROWEST + NAME_COLUMN);
    return PLAIN_WIDTH;
}

std::shared_ptr<CLI::Formatter> help_formatter(std::size_t width)
{
    return std::make_shared<HelpFormatter>(width);
}
