// The code word that leads to a leaf of a Layer III decoding tree, for building test streams.
#pragma once

#include <cstdint>
#include <string>

namespace huffman_code_detail {

inline bool find(const int16_t* node, int value, std::string& code)
{
    if (*node >= 0) {
        return *node == value;
    }
    code.push_back('0');
    if (find(node + 1, value, code)) {
        return true;
    }
    code.back() = '1';
    if (find(node + 1 - *node, value, code)) {
        return true;
    }
    code.pop_back();
    return false;
}

}  // namespace huffman_code_detail

// The bits, as '0' and '1', of the code word for value ("missing" when the tree has no
// such leaf, so that a test comparing code words fails visibly).
inline std::string code_of(const int16_t* tree, int value)
{
    std::string code;
    return huffman_code_detail::find(tree, value, code) ? code : std::string("missing");
}
