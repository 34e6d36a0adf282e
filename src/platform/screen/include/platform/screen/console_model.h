// The screen wing: the old machine's 80 x 25 text console and how it reaches the user. This file,
// its main header, is the console as a model in memory: cells of a character byte and an
// attribute, the console window, the shared cursor and the current attribute. The frame builder
// (frame.h) and the terminal driver (terminal.h) show the model on a real terminal; standard
// output (stdout.h) and the note on the terminal (terminal_note.h) sit beside them; tests read
// the cells directly. The wing uses the io and names wings alone: the model calls nothing above it,
// and what must happen when the full-screen view ends is a hook that the driver and standard output
// register (console_set_hooks).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

class CodePage;

constexpr int SCREEN_WIDTH = 80;
constexpr int SCREEN_HEIGHT = 25;

// How a cell is drawn. The system's own texts and the frames are bytes of code page 437 whatever
// page the names are in (a frame's bytes are letters in most other pages); a cell of a name shows
// the character that the name's page gives its byte, and a character of two bytes takes two
// cells and is drawn as one wide character in the first.
enum CellFace : unsigned char {
    FACE_CP437,     // the code page 437 glyph of ch
    FACE_NAME,      // glyph, one cell
    FACE_WIDE,      // glyph over this cell and the next, which is its FACE_WIDE_TAIL
    FACE_WIDE_TAIL, // the second cell of the wide character on its left; draws nothing
};

struct Cell {
    unsigned char ch;
    unsigned char attr;
    unsigned char face = FACE_CP437;
    char32_t glyph = 0; // FACE_NAME and FACE_WIDE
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
// One character of a name at the cursor, as console_put_char puts a character but never read as
// a control: its N bytes (1, or 2 for a character of two bytes, which takes two cells) in the
// run's code page, shown as that page has it.
void console_put_name_char(const char* bytes, size_t n);
// What the character of N bytes at BYTES is in PAGE, as the console shows it: 0 where the code
// page 437 glyph of the byte is that character (ASCII, every byte of page 437) and where the page
// makes it a control, which a terminal must never be sent; U+FFFD where the page has none.
char32_t console_glyph(const CodePage& page, const char* bytes, size_t n);
// The old machine's form of a saved rectangle: a character byte then an attribute byte per cell,
// row by row; what it restores shows code page 437 glyphs. The form of whole cells keeps how
// each cell is drawn, a name's characters included.
void save_screen_cells(int left, int top, int right, int bottom, unsigned char* buffer);
void restore_screen_cells(int left, int top, int right, int bottom, const unsigned char* buffer);
void save_screen_cells(int left, int top, int right, int bottom, Cell* buffer);
void restore_screen_cells(int left, int top, int right, int bottom, const Cell* buffer);
void get_console_state(ConsoleState* state);

// The BIOS video service's set-cursor-type call: start line above end line hides the cursor.
void bios_set_cursor_type(int start_line, int end_line);

// Model access for the terminal driver and for tests.
const Cell* console_cell(int column, int row); // screen coordinates, 1-based
// What the cell at COLUMN of ROW shows: its character (U+0020 for a blank), 0 for the second
// cell of a wide character; a half of a wide character whose other half was written over shows
// as a blank. WIDE tells whether the character takes this cell and the next.
char32_t cell_unicode(const Cell* row, int column, bool* wide = nullptr);
int console_bell_count(); // bells sounded since start or reset
bool console_cursor_visible();
void console_reset(); // blank screen, whole-screen window, attribute 7, cursor (1, 1)

// What shows the model: present, whether there is a display at all (without one a window cannot
// open); showing, whether the model is on it now. Console text that is not shown (no terminal,
// or no window open) also goes to standard error. The terminal driver registers itself at start;
// tests register the model itself as the display. No display: neither present nor showing.
struct ConsoleDisplay {
    bool (*present)();
    bool (*showing)();
};
void console_set_display(const ConsoleDisplay* display);
bool console_can_show();

// What the parts that show the console do when its full-screen view ends (view_ended), when it
// is reset (reset, told whether the view was on) and before console text goes to standard error
// (flush). Each slot is run in slot order: the terminal first, then standard output, so that
// what was written over the view is printed on the normal screen. A null member is skipped.
enum ConsoleHookSlot { CONSOLE_HOOKS_TERMINAL, CONSOLE_HOOKS_OUTPUT, CONSOLE_HOOK_SLOTS };
struct ConsoleHooks {
    void (*view_ended)();
    void (*reset)(bool view_was_on);
    void (*flush)();
};
void console_set_hooks(ConsoleHookSlot slot, const ConsoleHooks& hooks);

// The full-screen view is on while more screen rectangles have been saved than restored: the
// first window that opens saves the cells beneath it, the last one that closes restores them.
bool console_view_on();

// The shared cursor in screen coordinates (the terminal driver places the terminal's cursor there).
void console_cursor(int* column, int* row);

// Standard output's teletype path into the model: the whole screen, whatever the console window,
// at the shared cursor, leaving the cells' attributes as they are; "\n" also returns the carriage.
// The text is in the run's code page, as standard output's is: a name in it shows its letters.
void console_teletype(const char* text, size_t length);

// printf formatting into a string; the length comes from the formatter, so a "%c" of 0 is kept.
std::string format_text(const char* format, va_list ap);
