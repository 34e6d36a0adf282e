// The terminal driver: shows the console model on the controlling terminal (/dev/tty) and hands
// its bytes to the key decoder. It owns raw mode, the alternate screen while the full-screen view
// is on, the frame diff, signals and the one idempotent restore.
#pragma once

#include <string>

#include "platform/console.h"

// The controlling terminal, opened read-write and close-on-exec on first use; -1 when there is
// none.
int terminal_fd();

// Raw mode for key reads outside the full-screen view (the new-disk prompt): begin before the
// read, end after it. Nested calls are counted. Returns false when there is no terminal.
bool terminal_key_mode_begin();
void terminal_key_mode_end();

// Send the changed cells of the model, in one write, when the full-screen view is on (the first
// frame switches to the alternate screen), with the bells sounded since the last call. Called
// before every key wait and pause, which are the only moments a user sees the screen.
void terminal_present();

// Handle what signals left pending (resize, continue after stop): re-read the size and redraw.
// The key reader calls this when its wait was interrupted.
void terminal_service();

// Put the terminal back as it was found: SGR 0, cursor visible, normal screen, saved termios.
// Idempotent and async-signal-safe.
void terminal_restore();

// The console told the driver that the last window closed: leave the alternate screen at once (so
// that what standard output prints next lands in the normal terminal) and raw mode unless a key
// read needs it.
void terminal_view_ended();

// Raw mode's erase character as the terminal had it when it was found (Backspace), 0x7F when
// unknown.
int terminal_erase_char();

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

// The Unicode character of a code page 437 glyph (0 shows as a blank).
char16_t cp437_unicode(unsigned char ch);
// Appends the UTF-8 bytes of a character of the Basic Multilingual Plane.
void append_utf8(std::string* out, char16_t u);

// The model as a screen to show.
void capture_console_screen(TerminalScreen* screen);

// Tests and benchmarks: drive fd (a pipe or a pty) as the terminal, with the given geometry and
// the driver's signal handlers; fd -1 makes the driver behave as when there is no terminal.
// Nothing of the real terminal is touched afterwards.
void terminal_attach(int fd, const TerminalGeometry& geometry);
