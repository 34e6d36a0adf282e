// Screen snapshots: the console model dumped as text and attribute lines, compared with reviewed
// reference files under tests/snapshots.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/io/cp437.h"
#include "platform/screen/console_model.h"
#include "platform/screen/terminal.h"
#include "support/test_support.h"

std::string screen_text() {
    std::string out;
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        // The glyphs as the terminal shows them, so that the reference files read as the screen;
        // the second cell of a wide character adds nothing, as on the terminal.
        for (int col = 1; col <= SCREEN_WIDTH; ++col) {
            const char32_t u = cell_unicode(console_cell(1, row), col);
            if (u != 0) append_utf8(&out, u);
        }
        out += '\n';
    }
    return out;
}

std::u32string row_unicode(int row, int from, int to) {
    std::u32string s;
    for (int x = from; x <= to; ++x)
        s += cell_unicode(console_cell(1, row), x);
    return s;
}

std::string screen_attributes() {
    std::string out;
    char hex[3];
    for (int row = 1; row <= SCREEN_HEIGHT; ++row) {
        for (int col = 1; col <= SCREEN_WIDTH; ++col) {
            std::snprintf(hex, sizeof hex, "%02X", console_cell(col, row)->attr);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

bool matches_snapshot(const std::string& name, std::string* diff) {
    const std::string actual = screen_text() + "--- attributes ---\n" + screen_attributes();
    const std::string path = std::string(RUDIVEZU_SNAPSHOT_DIR) + "/" + name + ".txt";
    std::ifstream in(path, std::ios::binary);
    std::stringstream expected;
    if (in) expected << in.rdbuf();
    if (in && expected.str() == actual) return true;
    std::ofstream(std::string(RUDIVEZU_SNAPSHOT_DIR) + "/" + name + ".actual", std::ios::binary)
        << actual;
    if (diff) {
        *diff = in ? "screen differs from " + path + " (see " + name + ".actual)"
                   : "no reference " + path + " (actual written to " + name + ".actual)";
    }
    return false;
}
