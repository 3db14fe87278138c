#pragma once
// The row and column net names of matrix detection.

#include <string>

namespace AIPcbArrays::detail {

struct Key {
    bool column = false;
    int number = 0;
};

// A row or column net: the upper-cased name ends in digits, optionally after one "_", and
// the rest ends in COLUMN, ROW or COL; `base` is what stands before that word. A number
// beyond an int makes no such net.
bool readKey(const std::string& name, std::string& base, Key& key);

} // namespace AIPcbArrays::detail
