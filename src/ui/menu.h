// The vertical highlight-bar menu: a MenuDef drawn as a double-line box of items with hot keys,
// run with the arrow keys, Enter, ESC, F1 and the hot keys; and the text cursor's shape.
#pragma once

#include <cstdint>

#include "keys/key_codes.h"

constexpr int MENU_MAX_ITEMS = 14;
constexpr int MENU_TEXT_SIZE = 80;

// Item texts, title and footer are shown as they stand (a "%" is a "%").
struct MenuDef {
    int16_t count; // 1 to 14
    int16_t width; // the box's right line stands `width` columns right of its left line
    char hot_keys[MENU_MAX_ITEMS + 1];
    char items[MENU_MAX_ITEMS][MENU_TEXT_SIZE];
    char title[MENU_TEXT_SIZE];
    char footer[MENU_TEXT_SIZE];
};

// Where the menu stands in the current console window.
struct MenuGeometry {
    int count;                    // items shown: `count` held to 1..14
    int spacing;                  // rows from one item to the next
    int top, left, bottom, right; // the box
};

MenuGeometry menu_geometry(const MenuDef& menu);
int menu_item_row(const MenuGeometry& g, int item); // item counted from 0

void draw_menu(const MenuDef& menu);
// Runs the highlight bar, starting on the last item whose hot key is `current_key` (else the
// first), and returns the chosen item's hot key; ESC chooses the last item. `help` is called
// for F1 and must leave the screen as it found it.
KeyCode run_menu(const MenuDef& menu, KeyCode current_key, void (*help)());

void hide_cursor();
void show_cursor();
void set_cursor_shape(int start_line, int end_line);
