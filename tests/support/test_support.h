// Shared test helpers: ending a run by exception instead of exiting, screen snapshots and a
// pseudo-terminal.
#pragma once

#include <string>

// Installs the exit hook that throws ProgramExit, so a test can call code that ends the run.
void throw_on_exit();

// The 80 x 25 model as 25 text lines, code page 437 bytes shown as their UTF-8 glyphs.
std::string screen_text();
// The attributes as 25 lines of 80 cells, each cell two hex digits (160 characters a line).
std::string screen_attributes();
// The characters of the model's cells FROM to TO of ROW (0 for the second cell of a wide one).
std::u32string row_unicode(int row, int from, int to);
// Compares screen_text() and screen_attributes() with tests/snapshots/NAME.txt. A missing or
// different reference fails and writes the actual screen to tests/snapshots/NAME.actual for review.
bool matches_snapshot(const std::string& name, std::string* diff);

// Opens a pseudo-terminal: both ends, neither the controlling terminal. False when it cannot.
bool open_pty(int* master, int* slave);
