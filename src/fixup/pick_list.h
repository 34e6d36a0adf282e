// The file pick list: a FileList shown as a grid of four columns by eighteen rows of names and
// sizes, browsed with the arrow keys; ESC, F2, F3 and F4 hand the key and the highlighted index
// back to the caller, which decides what they mean.
#pragma once

#include <cstdint>

#include "fixup/help_window.h"
#include "keys/key_codes.h"
#include "plan/file_list.h"

constexpr int PICK_ROWS = 18;
constexpr int PICK_COLUMNS = 4;
constexpr int PICK_CELLS = PICK_ROWS * PICK_COLUMNS;

struct PickCell {
    int16_t column; // of the name field; the size field follows 13 columns on
    int16_t row;
    const char* name; // " " for a cell without an entry
    int32_t size;     // 0 for a cell without an entry
};

// The pick list's state, one set for the one pick list active at a time.
extern int pick_count;
extern int pick_cursor;
extern int last_visible; // first_visible - 1 while the grid holds no entry
extern PickCell pick_grid[PICK_ROWS][PICK_COLUMNS];

// The movement arithmetic, kept apart from the screen: a step changes the view and reports
// whether the grid must be filled and drawn again and how many bells to ring.
struct PickView {
    int count;
    int first_visible;
    int cursor;
    int last_visible;
};
struct PickStep {
    bool scrolled;
    int bells;
};
int pick_last_visible(int count, int first_visible); // what fill_pick_grid finds
PickStep pick_step_back(PickView* view, int n);
PickStep pick_step_forward(PickView* view, int n);

void fill_pick_grid(const FileList* list, int first_visible);
void draw_pick_grid();
// Returns the highlighted index when ESC, F2, F3 or F4 ends the call (`key` tells which). An
// index at or past the list's count names no entry. `first_visible` is kept between calls.
int pick_from_list(const FileList* list, int* first_visible, KeyCode* key);
void pick_help();
// The bell that the pick list rings for a key that it refuses.
void ring_bell();
extern const HelpPage pick_help_page;
