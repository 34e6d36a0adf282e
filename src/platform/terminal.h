// The terminal driver: shows the console model on the controlling terminal (/dev/tty) and hands
// its bytes to the key decoder. It owns raw mode, the alternate screen while the full-screen view
// is on, the frame diff, signals and the one idempotent restore.
#pragma once

// The controlling terminal, opened read-write and close-on-exec on first use; -1 when there is
// none.
int terminal_fd();

// Raw mode for key reads outside the full-screen view (the new-disk prompt): begin before the
// read, end after it. Nested calls are counted. Returns false when there is no terminal.
bool terminal_key_mode_begin();
void terminal_key_mode_end();

// Send the changed cells of the model, in one write, when the full-screen view is on. Called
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
