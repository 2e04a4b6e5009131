// Where mpadec finds the add-on image when --addon names none, and its tag reader.
#pragma once

#include <filesystem>

// Beside the running mpadec (the build tree), else at the place the installation gives it
// relative to mpadec. Throws HostError naming the places looked at when neither holds it.
std::filesystem::path find_addon();

// The tag reader (tag_reader_abi.h), found as the add-on is.
std::filesystem::path find_tag_reader();
