// mpadec's exit statuses.
#pragma once

constexpr int EXIT_OK = 0;
constexpr int EXIT_INPUT_FAILED = 1;  // an input could not be read or decoded
constexpr int EXIT_USAGE = 2;
