// The terminal driver: shows the console model on the controlling terminal (/dev/tty) and hands
// its bytes to the key decoder. It owns raw mode, the alternate screen while the full-screen view
// is on, the frame diff, signals and the one idempotent restore.
#pragma once

#include "platform/screen/frame.h"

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

// A step of the restore that a part above the driver owns (the note on the terminal erases
// itself): run by every restore, right after the view is left and before the modes go back.
// Must be async-signal-safe.
void terminal_set_restore_step(void (*step)());

// The terminal as the console's display (what the driver registers at start): present while
// there is a terminal, showing while the full-screen view is on it.
const ConsoleDisplay* terminal_display();

// Raw mode's erase character as the terminal had it when it was found (Backspace), 0x7F when
// unknown.
int terminal_erase_char();

// Tests and benchmarks: drive fd (a pipe or a pty) as the terminal, with the given geometry and
// the driver's signal handlers; fd -1 makes the driver behave as when there is no terminal.
// Nothing of the real terminal is touched afterwards.
void terminal_attach(int fd, const TerminalGeometry& geometry);
