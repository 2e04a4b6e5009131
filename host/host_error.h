// The host side's one error type: what failed and why, in words fit to show a person.
#pragma once

#include <stdexcept>

class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
