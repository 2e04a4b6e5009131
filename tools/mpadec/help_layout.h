// mpadec --help laid out for a width: each option's description wrapped in its own column, the
// description and the footer wrapped at word boundaries.
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <memory>
#include <string>

// text with each line longer than width broken at its spaces, the pieces after the first
// indented as the line was.
std::string wrapped(const std::string& text, std::size_t width);

// The terminal's width where standard output is one, else 80 columns.
std::size_t help_width();

std::shared_ptr<CLI::Formatter> help_formatter(std::size_t width);
