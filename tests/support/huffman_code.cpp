#include "huffman_code.h"

namespace {

// Walks the tree depth-first, building in code the path to value's leaf.
bool find(const int16_t* node, int value, std::string& code)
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
}  // namespace

std::string code_of(const int16_t* tree, int value)
{
    std::string code;
    return find(tree, value, code) ? code : std::string("missing");
}
