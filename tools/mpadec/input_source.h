// The bytes of an input named on the command line.
#pragma once

#include <memory>
#include <string>

#include "byte_source.h"

// Standard input for "-", else the file; throws HostError when the file cannot be opened.
std::unique_ptr<mpa_host::ByteSource> open_input(const std::string& input);
