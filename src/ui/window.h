// Text windows over the console: a window saves the screen beneath it and gives it back when it
// closes; double-line frames with titles, fixed-width fields and centred lines go inside.
#pragma once

#include <cstdint>

#include "platform/console.h"

// Longest text a field can hold; longer formatted texts and wider fields are cut to it.
constexpr int FIELD_BUFFER_SIZE = 81;

// One open window. `cells` holds the saved rectangle (screen coordinates, inclusive), row by
// row, whole cells, so that the names beneath it come back in their own characters.
struct TextWindow {
    Cell* cells;
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    ConsoleState saved_state;
};

// Opens a window whose inside is (left, top)..(right, bottom) in screen coordinates, framed when
// frame_attr is not 0. Returns nullptr, with nothing drawn, when memory runs out, when the
// rectangle to save does not lie on the screen, or when there is no display to show it on.
TextWindow* open_window(int left, int top, int right, int bottom, int text_attr, int frame_attr,
                        const char* title, int title_attr);
// Restores the screen and console state; the window must be the last one still open.
void close_window(TextWindow* window);

void draw_frame(int left, int top, int right, int bottom, int attr);
void print_field(int column, int row, int attr, int width, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void print_centered(int row, int attr, const char* text);
// A name of the disk (bytes in the run's code page) in a field of WIDTH cells: each character
// shown as the page has it, a character of two bytes in two cells and never cut in half (the
// field ends in a blank instead), no byte read as a control; blanks fill the rest.
void print_name_field(int column, int row, int attr, int width, const char* name);

// Tests: the allocation `n` allocations from now fails (0 = the next one); -1 turns it off. A test
// hook that stays in the product: the failure to make is one of the toolkit's own allocations, and
// no fake can fail exactly that one without replacing malloc for the whole test process.
void fail_window_allocation_after(int n);
