// A command line that asks for something mpadec cannot do.
#pragma once

#include <stdexcept>
#include <string>

class UsageError : public std::runtime_error {
public:
    // help_helps: the options --help lists would show the way (an unknown option, a missing
    // input), so the message points there.
    explicit UsageError(const std::string& message, bool help_helps = false)
        : std::runtime_error(message),
          points_to_help(help_helps)
    {
    }
    bool help_helps() const { return points_to_help; }

private:
    bool points_to_help;
};

// Writes the message to standard error in mpadec's voice; returns the exit status for it.
int report_usage_error(const UsageError& error);
