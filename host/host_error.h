// The host side's one error type: what failed and why, in words fit to show a person.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mpa_host {

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading the input failed: a failed read, a read or seek function that failed or lied, an
// input that no longer holds what was read from it before.
class InputError : public HostError {
public:
    using HostError::HostError;
};

// A write to an output failed. Nothing more may be written to it: what it holds has been
// settled where it was thrown, and the message says how.
class OutputError : public HostError {
public:
    using HostError::HostError;
};

// A call that a signal cut short (EINTR): the program was asked to stop, and nothing failed.
class Interrupted : public HostError {
public:
    using HostError::HostError;
};

// "what: why" for a call that failed with error, the errno it left (taken at once: any
// allocation on the way to the message may change errno); Interrupted where a signal cut the
// call short.
template <typename Error = HostError>
[[noreturn]] void throw_system_error(const std::string& what, int error)
{
    const std::string message = what + ": " + std::strerror(error);
    if (error == EINTR)
        throw Interrupted(message);
    throw Error(message);
}

}  // namespace mpa_host
