// The file pick list: the grid, its drawing, the key loop and its help window. The movement
// rules are plain arithmetic on a PickView, so that they can be checked without a screen.
#include "fixup/pick_list.h"

#include "fixup/help_window.h"
#include "keys/key_reader.h"
#include "platform/console.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace {

enum : int { ATTR_PICK_CELL = 31, ATTR_PICK_HIGHLIGHT = 79 };
// The name and size widths add up to 20, the column pitch used in fill_pick_grid. Widening either
// one makes a cell run into its right-hand neighbour unless the pitch grows too.
constexpr int PICK_NAME_WIDTH = 13;
constexpr int PICK_SIZE_WIDTH = 7;
const char BLANK_NAME[] = " ";

void write_name(const PickCell& cell, int attr) {
    print_name_field(cell.column, cell.row, attr, PICK_NAME_WIDTH, cell.name);
}

void write_size_number(const PickCell& cell, int attr) {
    print_field(cell.column + PICK_NAME_WIDTH, cell.row, attr, PICK_SIZE_WIDTH, "%ld",
                static_cast<long>(cell.size));
}

// The cell that shows the highlighted entry. The key loop keeps the cursor within the grid;
// the clamp only guards the array.
PickCell& highlighted_cell(int first_visible) {
    // The grid is filled row by row, so the distance from the first visible entry splits into row
    // (quotient) and column (remainder).
    int offset = pick_cursor - first_visible;
    if (offset < 0) offset = 0;
    if (offset >= PICK_CELLS) offset = PICK_CELLS - 1;
    return pick_grid[offset / PICK_COLUMNS][offset % PICK_COLUMNS];
}

// Counts up to the first null entry instead of reading list->count, so entries behind a gap would
// be neither shown nor reachable. A full list has no null to stop at, hence the capacity test.
int count_entries(const FileList* list) {
    int n = 0;
    while (n < FILE_LIST_CAPACITY && list->entries[n])
        ++n;
    return n;
}

// The fill has to come first: drawing only reads pick_grid, and the fill also renews last_visible,
// which the next key's move starts from.
void redraw(const FileList* list, int first_visible) {
    fill_pick_grid(list, first_visible);
    draw_pick_grid();
}

} // namespace

void ring_bell() {
    write_stdout("\a");
}

int pick_count = 0;
int pick_cursor = 0;
int last_visible = -1;
PickCell pick_grid[PICK_ROWS][PICK_COLUMNS];

// Gives the same index that fill_pick_grid stores in last_visible, without touching the grid. A
// view starting at or past the end yields first_visible - 1, an empty range.
int pick_last_visible(int count, int first_visible) {
    if (first_visible >= count) return first_visible - 1;
    const int last_cell = first_visible + PICK_CELLS - 1;
    return count - 1 < last_cell ? count - 1 : last_cell;
}

PickStep pick_step_back(PickView* v, int n) {
    PickStep step{false, 0};
    v->cursor -= n;
    if (v->cursor < 0) {
        v->cursor += n;
        step.bells = 1;
    } else if (v->cursor < v->first_visible) {
        // One row is enough: the key loop moves by at most PICK_COLUMNS from a cursor inside the
        // view.
        v->first_visible -= PICK_COLUMNS;
        v->last_visible = pick_last_visible(v->count, v->first_visible);
        step.scrolled = true;
    }
    return step;
}

// A move past the last visible entry scrolls one row if more entries follow, else it is undone
// with a bell. With 4 columns, 8 cells and 10 entries, going down from 6 gives 10: the view
// becomes 4 to 9, and since entry 10 does not exist the cursor returns to 6 with one bell.
PickStep pick_step_forward(PickView* v, int n) {
    PickStep step{false, 0};
    v->cursor += n;
    if (v->cursor <= v->last_visible) return step;
    if (v->count - 1 > v->last_visible) {
        v->first_visible += PICK_COLUMNS;
        v->last_visible = pick_last_visible(v->count, v->first_visible);
        step.scrolled = true;
    } else {
        v->cursor -= n;
        ++step.bells;
    }
    // Landed past the last entry (a short last row): step back again, but never off the grid's
    // top, which happens only while the highlight rests on a cell without an entry.
    if (v->cursor >= v->count && v->cursor - n >= v->first_visible) {
        v->cursor -= n;
        ++step.bells;
    }
    return step;
}

// Cells borrow the name pointers of the list's entries, so the grid must be filled again after an
// entry is removed; pick_from_list does so at each call.
void fill_pick_grid(const FileList* list, int first_visible) {
    const int count = count_entries(list);
    int i = first_visible;
    bool last_set = false;
    for (int r = 0; r < PICK_ROWS; ++r) {
        for (int k = 0; k < PICK_COLUMNS; ++k) {
            PickCell& cell = pick_grid[r][k];
            // Columns start at 1, 21, 41 and so on; rows start at 2, below the title that the list
            // screens print on row 1.
            cell.column = static_cast<int16_t>(20 * k + 1);
            cell.row = static_cast<int16_t>(r + 2);
            if (i >= 0 && i < count) {
                cell.name = list->entries[i]->name;
                cell.size = list->entries[i]->size;
                ++i;
            } else {
                cell.name = BLANK_NAME;
                cell.size = 0;
                // Only the first cell without an entry fixes last_visible; a grid with no such
                // cell gets it after the loops.
                if (!last_set) {
                    last_visible = i - 1;
                    last_set = true;
                }
            }
        }
    }
    if (!last_set) last_visible = i - 1;
}

void draw_pick_grid() {
    for (int k = 0; k < PICK_COLUMNS; ++k) {
        for (int r = 0; r < PICK_ROWS; ++r) {
            const PickCell& cell = pick_grid[r][k];
            write_name(cell, ATTR_PICK_CELL);
            // Size 0 covers both cells without an entry and empty files. The size field is still
            // written, as it may hold a number from before a scroll.
            if (cell.size > 0) {
                write_size_number(cell, ATTR_PICK_CELL);
            } else {
                print_field(cell.column + PICK_NAME_WIDTH, cell.row, ATTR_PICK_CELL,
                            PICK_SIZE_WIDTH, "%s", "");
            }
        }
    }
}

// The highlight starts at the top-left cell on every call, while the scroll position survives
// through first_visible. The returned index can lie at or past the end, for instance 0 for an
// empty list, so the caller must check it before using the entry.
int pick_from_list(const FileList* list, int* first_visible, KeyCode* key) {
    // The view moves in whole rows from the top; a caller's stray value is brought back to one.
    if (*first_visible < 0) *first_visible = 0;
    *first_visible -= *first_visible % PICK_COLUMNS;

    hide_cursor();
    pick_count = count_entries(list);
    redraw(list, *first_visible);
    pick_cursor = *first_visible;
    for (;;) {
        PickCell& cell = highlighted_cell(*first_visible);
        write_name(cell, ATTR_PICK_HIGHLIGHT);
        write_size_number(cell, ATTR_PICK_HIGHLIGHT);
        const KeyCode pressed = read_key();
        // The highlight is taken off before the key is acted on, while `cell` still refers to the
        // old position.
        write_name(cell, ATTR_PICK_CELL);
        write_size_number(cell, ATTR_PICK_CELL);

        switch (pressed) {
        case KEY_ESC:
            // Only ESC brings the cursor back. The other returning keys leave it hidden, so a
            // caller has to keep calling until ESC, as run_list_screen does.
            show_cursor();
            *key = pressed;
            return pick_cursor;
        case KEY_F2:
        case KEY_F3:
        case KEY_F4:
            *key = pressed;
            return pick_cursor;
        case KEY_F1:
            // Closing the help window restores the screen beneath, so the grid needs no redraw.
            pick_help();
            continue;
        default:
            break;
        }

        struct Move {
            KeyCode key;
            bool forward;
            int n;
        };
        static const Move moves[] = {
            {KEY_LEFT, false, 1},
            {KEY_UP, false, PICK_COLUMNS},
            {KEY_RIGHT, true, 1},
            {KEY_DOWN, true, PICK_COLUMNS},
        };
        const Move* move = nullptr;
        for (const Move& m : moves) {
            if (m.key == pressed) move = &m;
        }
        if (!move) {
            ring_bell();
            continue;
        }
        // The step functions change only this copy. Cursor and first_visible are copied back
        // below; last_visible is not, because it changes only with a scroll, and the redraw then
        // recomputes it.
        PickView view{pick_count, *first_visible, pick_cursor, last_visible};
        const PickStep step =
            move->forward ? pick_step_forward(&view, move->n) : pick_step_back(&view, move->n);
        pick_cursor = view.cursor;
        *first_visible = view.first_visible;
        if (step.scrolled) redraw(list, *first_visible);
        for (int b = 0; b < step.bells; ++b)
            ring_bell();
    }
}

namespace {
const char* const PICK_HELP_TEXTS[] = {
    "\n Use the arrow keys to select the file of your choice.",
    "\n If the list of files is to large to fit on the screen,",
    "\n the list will scroll as the arrows are pressed.",
    "\n F1 - Gives help (this screen).",
    "\n ESC - Will return the program to the previous program level.",
    "\n Other Function Keys - Some other function keys may be enabled.",
    "\n  Their function is described at the bottom of the screen.",
    "\n\n Hit any key to continue.",
};
} // namespace

// The final 8 is the number of texts above and must change with them, since open_help_page reads
// exactly that many.
const HelpPage pick_help_page = {2, 2, 66, 12, "Directory Pick Help", PICK_HELP_TEXTS, 8};

void pick_help() {
    show_help_page(pick_help_page);
}
