// Reading a run of characters off the console model, for the screen tests of the windows, the
// menu and the fix-up dialogue.
#pragma once

#include <string>

#include "platform/console.h"

// The character bytes of `width` cells from (col, row), screen coordinates.
inline std::string cells(int col, int row, int width) {
    std::string s;
    for (int c = col; c < col + width; ++c)
        s += static_cast<char>(console_cell(c, row)->ch);
    return s;
}
