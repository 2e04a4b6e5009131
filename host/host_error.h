// The host side's one error type: what failed and why, in words fit to show a person.
#pragma once

#include <stdexcept>

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A write to an output failed. Nothing more may be written to it: what it holds has been
// settled where it was thrown, and the message says how.
class OutputError : public HostError {
public:
    using HostError::HostError;
};
