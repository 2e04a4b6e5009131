// The code word that leads to a leaf of a Layer III decoding tree, for building test streams.
#pragma once

#include <cstdint>
#include <string>

// The bits, as '0' and '1', of the code word for value ("missing" when the tree has no
// such leaf, so that a test comparing code words fails visibly).
std::string code_of(const int16_t* tree, int value);
