// The frame builder: what the terminal is to show, taken from the console model, and the bytes
// that draw it. Pure apart from reading the model; the driver (terminal.h) sends them.
#pragma once

#include <string>

#include "platform/screen/console_model.h"

// What the terminal shows, or is to show: the model's cells and the cursor (screen coordinates).
struct TerminalScreen {
    Cell cells[SCREEN_HEIGHT][SCREEN_WIDTH];
    int cursor_x, cursor_y;
    bool cursor_visible;
};

// The terminal's size and whether its glyphs are UTF-8 (else ASCII stand-ins).
struct TerminalGeometry {
    int rows, cols;
    bool utf8;
};

// Appends to *out the bytes that turn a terminal showing *shown into one showing next: only the
// changed cells, each run placed with one cursor move, colours set only where they change, then
// the cursor. Without shown (nullptr: unknown contents) the screen is cleared and drawn whole. A
// terminal smaller than the screen gets what fits and a notice on its last row, always whole.
// Nothing is appended when nothing changed.
void build_frame(const TerminalScreen* shown, const TerminalScreen& next,
                 const TerminalGeometry& geometry, std::string* out);

// The model as a screen to show.
void capture_console_screen(TerminalScreen* screen);
