// The frame builder: the console model as the bytes that turn a terminal showing one screen into
// one showing the next. Pure: no terminal, no state of its own.
#include "platform/screen/frame.h"

#include <algorithm>

#include "platform/io/cp437.h"

namespace {

// ASCII stand-ins for a terminal whose locale is not UTF-8: characters 0 to 31, then 127 to 255.
// Every line and corner of a frame becomes - | or +.
const char ASCII_LOW[33] = " @@*****#o#*****><|!PS_|^v><L-^v";
const char ASCII_HIGH[130] = "^"
                             "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
                             "aiounNao?--24!<>"
                             "###|++++++|+++++++++-++++++++-+++++++++++++#####"
                             "aBGpSsutFTOd8fen"
                             "=+><()/~o..Vn2# ";

// PC colour order to ANSI colour order.
const int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char NOTICE[] = " Please make the terminal at least 80 x 25 ";

// The character of a cell that is not covered by a wide character: a glyph of code page 437 or
// a name's character, as UTF-8 or as its ASCII stand-in.
void put_glyph(std::string* out, const Cell& cell, char32_t u, bool utf8) {
    if (utf8) {
        append_utf8(out, u);
    } else if (cell.face != FACE_CP437) {
        *out += u < 0x80 ? static_cast<char>(u) : '?';
    } else if (cell.ch < 32) {
        *out += ASCII_LOW[cell.ch];
    } else if (cell.ch >= 127) {
        *out += ASCII_HIGH[cell.ch - 127];
    } else {
        *out += static_cast<char>(cell.ch);
    }
}

void put_number(std::string* out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && len < 11);
    while (len > 0)
        *out += digits[--len];
}

void put_cursor_move(std::string* out, int row, int column) {
    *out += "\x1b[";
    put_number(out, row);
    *out += ';';
    put_number(out, column);
    *out += 'H';
}

// The attribute as SGR: always from 0, so a blink that ends is switched off.
void put_sgr(std::string* out, unsigned char attr) {
    *out += "\x1b[0;";
    if (attr & 0x80) *out += "5;";
    const int fg = attr & 0x0F;
    put_number(out, (fg & 8 ? 90 : 30) + ANSI_COLOUR[fg & 7]);
    *out += ';';
    put_number(out, 40 + ANSI_COLOUR[(attr >> 4) & 7]);
    *out += 'm';
}

bool same_cell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.attr == b.attr && a.face == b.face && a.glyph == b.glyph;
}

// Whether the cell at X (0-based) must be drawn again: it changed, or it is or was half of a
// wide character whose other half changed (the terminal blanks the whole character when either
// half is written over).
bool cell_changed(const Cell* shown, const Cell* next, int x) {
    if (!same_cell(shown[x], next[x])) return true;
    const unsigned char face = next[x].face; // as shown: the cells are the same
    if (face == FACE_WIDE) return x + 1 < SCREEN_WIDTH && !same_cell(shown[x + 1], next[x + 1]);
    if (face == FACE_WIDE_TAIL) return x > 0 && !same_cell(shown[x - 1], next[x - 1]);
    return false;
}

} // namespace

void build_frame(const TerminalScreen* shown, const TerminalScreen& next,
                 const TerminalGeometry& geometry, std::string* out) {
    const bool small = geometry.rows < SCREEN_HEIGHT || geometry.cols < SCREEN_WIDTH;
    const int rows = small ? (geometry.rows > 1 ? geometry.rows - 1 : 0) : SCREEN_HEIGHT;
    const int cols =
        geometry.cols < SCREEN_WIDTH ? (geometry.cols > 0 ? geometry.cols : 0) : SCREEN_WIDTH;
    const bool whole = !shown || small;
    const size_t start = out->size();
    if (whole) *out += "\x1b[0m\x1b[H\x1b[2J";

    // Where the terminal's cursor stands and which attribute it writes in, 0 / -1 when unknown.
    int at_x = 0, at_y = 0, sgr = -1;
    for (int y = 1; y <= rows; ++y) {
        const Cell* row = next.cells[y - 1];
        for (int x = 1; x <= cols; ++x) {
            if (!whole && !cell_changed(shown->cells[y - 1], row, x - 1)) continue;
            bool wide = false;
            char32_t u = cell_unicode(row, x, &wide);
            if (u == 0) continue; // drawn with the wide character on its left
            if (wide && x == cols) {
                wide = false; // half of it would stand outside the terminal
                u = U' ';
            }
            if (at_x != x || at_y != y) put_cursor_move(out, y, x);
            const Cell& cell = row[x - 1];
            if (cell.attr != sgr) {
                put_sgr(out, cell.attr);
                sgr = cell.attr;
            }
            if (wide && geometry.utf8) {
                // Both cells blanked first: a terminal that draws the character one cell wide
                // (its own width table) still shows nothing stale in the second. Where the
                // cursor stands after it is the terminal's business, so the next cell moves it.
                *out += "  ";
                put_cursor_move(out, y, x);
                append_utf8(out, u);
                at_x = 0;
                continue;
            }
            if (wide) {
                *out += "??";
            } else {
                put_glyph(out, cell, u, geometry.utf8);
            }
            // With autowrap off the cursor stays in the last column.
            const int end = wide ? x + 1 : x;
            at_x = end < geometry.cols ? end + 1 : 0;
            at_y = y;
        }
    }
    if (small && geometry.rows > 0 && geometry.cols > 0) {
        put_cursor_move(out, geometry.rows, 1);
        *out += "\x1b[0;7m";
        const size_t fit = static_cast<size_t>(geometry.cols);
        out->append(NOTICE, std::min(fit, sizeof NOTICE - 1));
        at_x = 0;
    }

    const bool visible = next.cursor_visible && next.cursor_y <= rows && next.cursor_x <= cols &&
                         next.cursor_x >= 1 && next.cursor_y >= 1;
    const bool was_visible =
        !whole && shown->cursor_visible && shown->cursor_y <= rows && shown->cursor_x <= cols;
    const bool cursor_moved =
        whole || shown->cursor_x != next.cursor_x || shown->cursor_y != next.cursor_y;
    const bool drew = out->size() != start;
    if (visible && (drew || cursor_moved || !was_visible) &&
        (at_x != next.cursor_x || at_y != next.cursor_y))
        put_cursor_move(out, next.cursor_y, next.cursor_x);
    if (whole || visible != was_visible) *out += visible ? "\x1b[?25h" : "\x1b[?25l";
}

void capture_console_screen(TerminalScreen* screen) {
    for (int y = 1; y <= SCREEN_HEIGHT; ++y)
        for (int x = 1; x <= SCREEN_WIDTH; ++x)
            screen->cells[y - 1][x - 1] = *console_cell(x, y);
    console_cursor(&screen->cursor_x, &screen->cursor_y);
    screen->cursor_visible = console_cursor_visible();
}
