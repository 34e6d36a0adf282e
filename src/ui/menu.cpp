// The highlight-bar menu and the cursor shape. The geometry is computed in one place so that
// drawing and running the menu always agree on where an item stands.
#include "ui/menu.h"

#include <cstdio>
#include <cstring>

#include "keys/key_reader.h"
#include "platform/console.h"
#include "ui/window.h"

namespace {

enum : int {
    ATTR_MENU_BOX = 53,
    ATTR_MENU_TITLE = 48,
    ATTR_MENU_HOT_KEY = 14,
    ATTR_MENU_ITEM = 15,
    ATTR_MENU_FOOTER = 28,
    ATTR_MENU_HIGHLIGHT = 63,
};

// The text of item `i`, never read past its slot.
int item_length(const MenuDef& menu, int i) {
    return static_cast<int>(strnlen(menu.items[i], MENU_TEXT_SIZE));
}

void write_item_text(const MenuDef& menu, const MenuGeometry& g, int i, int attr) {
    print_field(g.left + 4, menu_item_row(g, i), attr, item_length(menu, i), "%.*s", MENU_TEXT_SIZE,
                menu.items[i]);
}

// The item whose hot key is `key`, searching from the last; -1 when none. Key 0 never matches
// the NUL that ends a shorter hot-key text.
int item_with_hot_key(const MenuDef& menu, const MenuGeometry& g, KeyCode key) {
    for (int i = g.count - 1; i >= 0; --i) {
        const auto hot = static_cast<unsigned char>(menu.hot_keys[i]);
        if (hot != 0 && hot == key) return i;
    }
    return -1;
}

} // namespace

MenuGeometry menu_geometry(const MenuDef& menu) {
    MenuGeometry g{};
    g.count = menu.count < 1 ? 1 : (menu.count > MENU_MAX_ITEMS ? MENU_MAX_ITEMS : menu.count);
    const int n = g.count;
    const int w = menu.width;
    g.spacing = n > 7 ? 1 : 2;
    g.top = 10 - (n * g.spacing) / 2 - ((2 - g.spacing) * n) % 2;
    g.left = 39 - w / 2;
    g.bottom = g.top + n * g.spacing + 2;
    g.right = g.left + w;
    return g;
}

int menu_item_row(const MenuGeometry& g, int item) {
    return g.top + 2 + item * g.spacing;
}

void draw_menu(const MenuDef& menu) {
    const MenuGeometry g = menu_geometry(menu);
    clear_console_window();
    draw_frame(g.left, g.top, g.right, g.bottom, ATTR_MENU_BOX);
    char text[MENU_TEXT_SIZE + 1];
    std::snprintf(text, sizeof text, "%.*s", MENU_TEXT_SIZE, menu.title);
    print_centered(g.top, ATTR_MENU_TITLE, text);
    for (int i = 0; i < g.count; ++i) {
        const int row = menu_item_row(g, i);
        print_field(g.left + 2, row, ATTR_MENU_HOT_KEY, 1, "%c", menu.hot_keys[i]);
        write_item_text(menu, g, i, ATTR_MENU_ITEM);
    }
    std::snprintf(text, sizeof text, "%.*s", MENU_TEXT_SIZE, menu.footer);
    print_centered(g.bottom + 2, ATTR_MENU_FOOTER, text);
}

KeyCode run_menu(const MenuDef& menu, KeyCode current_key, void (*help)()) {
    const MenuGeometry g = menu_geometry(menu);
    hide_cursor();
    int h = item_with_hot_key(menu, g, current_key);
    if (h < 0) h = 0;
    KeyCode result = 0;
    for (;;) {
        write_item_text(menu, g, h, ATTR_MENU_HIGHLIGHT);
        const KeyCode key = read_key();
        write_item_text(menu, g, h, ATTR_MENU_ITEM);
        if (key == KEY_ENTER) {
            result = static_cast<unsigned char>(menu.hot_keys[h]);
            break;
        }
        if (key == KEY_ESC) {
            result = static_cast<unsigned char>(menu.hot_keys[g.count - 1]);
            break;
        }
        if (key == KEY_F1) {
            if (help) help();
        } else if (key == KEY_UP) {
            h = h == 0 ? g.count - 1 : h - 1;
        } else if (key == KEY_DOWN) {
            h = h == g.count - 1 ? 0 : h + 1;
        } else if (item_with_hot_key(menu, g, key) >= 0) {
            result = key;
            break;
        } else {
            console_put_char('\a');
        }
    }
    show_cursor();
    return result;
}

// Start line 8 above end line 7 shows no cursor; 6..7 is the underline cursor.
void hide_cursor() {
    set_cursor_shape(8, 7);
}
void show_cursor() {
    set_cursor_shape(6, 7);
}
void set_cursor_shape(int start_line, int end_line) {
    bios_set_cursor_type(start_line, end_line);
}
