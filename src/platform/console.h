// The old machine's 80 x 25 text console, as a model in memory: cells of a code page 437
// character and an attribute, the console window, the shared cursor and the current attribute;
// plus standard output, the key wait and the pause. The terminal driver (terminal.h) shows the
// model on a real terminal; tests read its cells directly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int SCREEN_WIDTH = 80;
constexpr int SCREEN_HEIGHT = 25;

struct Cell {
    unsigned char ch;
    unsigned char attr;
};

// The 11-byte console snapshot (screen coordinates are 1-based).
struct ConsoleState {
    uint8_t window_left;
    uint8_t window_top;
    uint8_t window_right;
    uint8_t window_bottom;
    uint8_t attribute;
    uint8_t normal_attribute;
    uint8_t display_mode;
    uint8_t screen_height;
    uint8_t screen_width;
    uint8_t cursor_x; // within the console window
    uint8_t cursor_y;
};

void set_console_window(int left, int top, int right, int bottom);
void clear_console_window();
void move_cursor(int column, int row);
void set_text_attribute(int attr);
void console_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_put_char(int c);
void save_screen_cells(int left, int top, int right, int bottom, unsigned char* buffer);
void restore_screen_cells(int left, int top, int right, int bottom, const unsigned char* buffer);
void get_console_state(ConsoleState* state);
void wait_key();
// wait_key at the new-disk prompt: while it waits, the terminal's note tells that the program
// waits for a new disk in `drive` (0 = the current drive, 1 = A) and which keys act there.
void wait_key_for_new_disk(int drive);
void delay_ms(int ms);
void write_stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The BIOS video service's set-cursor-type call: start line above end line hides the cursor.
void bios_set_cursor_type(int start_line, int end_line);

// Model access for the terminal driver and for tests.
const Cell* console_cell(int column, int row); // screen coordinates, 1-based
int console_bell_count();                      // bells sounded since start or reset
bool console_cursor_visible();
void console_reset(); // blank screen, whole-screen window, attribute 7, cursor (1, 1)

// Whether the console can be shown: there is a terminal, or the model itself stands as the
// display (tests). Without it a window cannot open. Console text that is not shown (no terminal,
// or no window open) also goes to standard error.
bool console_can_show();
void console_model_as_display(bool on);

// The full-screen view is on while more screen rectangles have been saved than restored: the
// first window that opens saves the cells beneath it, the last one that closes restores them.
bool console_view_on();

// The shared cursor in screen coordinates (the terminal driver places the terminal's cursor there).
void console_cursor(int* column, int* row);

// Standard output's teletype path into the model: the whole screen, whatever the console window,
// at the shared cursor, leaving the cells' attributes as they are; "\n" also returns the carriage.
void console_teletype(const char* text, size_t length);

// Standard output's side of the full-screen view (stdout.cpp). stdout_view_ended prints, in the
// normal terminal, what was written into the view; stdout_drop_replay forgets it (tests, reset).
// stdout_finish runs at the end of a run: the terminal is put back first, then the replay, then
// the buffer goes out with a final line feed when the output did not end in one.
void stdout_view_ended();
void stdout_drop_replay();
void stdout_finish();
// printf formatting into a string; the length comes from the formatter, so a "%c" of 0 is kept.
std::string format_text(const char* format, va_list ap);
// Tests: whether standard output counts as the terminal (1), redirected (0), or as found (-1).
void stdout_treat_as_terminal(int mode);
