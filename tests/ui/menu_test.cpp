// The highlight-bar menu: its geometry, its drawing and the keys of run_menu, with keys fed as
// BIOS words through the keyboard script.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "support/key_script.h"
#include "support/test_support.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace {

// In a BIOS key word the low byte is the character and the high byte the scan code. F1 has no
// character, so its low byte is 0; the arrows here carry 0xE0 there.
constexpr uint16_t W_ENTER = 0x1C0D, W_ESC = 0x011B, W_F1 = 0x3B00, W_UP = 0x48E0, W_DOWN = 0x50E0,
                   W_LEFT = 0x4BE0, W_NONE = 0x0000;
// 'a' and 'A' share scan code 0x1E and differ only in the low byte, which lets a test tell
// matching by character from matching by key.
constexpr uint16_t W_a = 0x1E61, W_A = 0x1E41, W_b = 0x3062, W_3 = 0x0433;

// The count must not exceed the item slots of MenuDef, because the loop writes one text per item
// without a check. Hot keys may outnumber the items, as in the geometry test.
MenuDef make_menu(int count, int width, const char* hot_keys) {
    MenuDef m{};
    m.count = static_cast<int16_t>(count);
    m.width = static_cast<int16_t>(width);
    std::snprintf(m.hot_keys, sizeof m.hot_keys, "%s", hot_keys);
    for (int i = 0; i < count; ++i)
        std::snprintf(m.items[i], MENU_TEXT_SIZE, "Item number %d", i + 1);
    std::strcpy(m.title, " Test Menu ");
    std::strcpy(m.footer, " Pick One ");
    return m;
}

// The item shown highlighted (attribute 63 at its text), -1 for none; none once run_menu ends.
int highlighted_item(const MenuDef& m) {
    // Probes one cell per item, at the first column of its text, four to the right of the frame's
    // left edge. Were two items lit, the lower one would be returned.
    const MenuGeometry g = menu_geometry(m);
    int found = -1;
    for (int i = 0; i < g.count; ++i) {
        if (console_cell(g.left + 4, menu_item_row(g, i))->attr == 63) found = i;
    }
    return found;
}

// The help callback takes no arguments, so it reports through these two globals, which SetUp
// clears for each test. The flag keeps only what the latest call saw.
int help_calls = 0;
bool cursor_hidden_in_help = false;
void counting_help() {
    ++help_calls;
    cursor_hidden_in_help = !console_cursor_visible();
}

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        throw_on_exit();
        console_reset();
        help_calls = 0;
        cursor_hidden_in_help = false;
    }
    void TearDown() override { keyboard_script_clear(); }

    // The script must be in place before run_menu reads its first key. A menu that reads more keys
    // than given ends the run through next_word, so a wrong extra read shows up as a failure
    // instead of a hang.
    KeyCode run(const MenuDef& m, KeyCode current, std::vector<uint16_t> keys) {
        keyboard_script(keys.data(), keys.size());
        draw_menu(m);
        return run_menu(m, current, counting_help);
    }
};

TEST(MenuGeometry, RowsAndColumnsFollowTheItemCount) {
    struct Case {
        int count, width;
        int spacing, top, left, bottom, right, first_row, last_row;
    };
    // Seven and eight items stand on either side of the change from double to single spacing. The
    // left edge is 39 less half the width, cut to a whole number: widths 40 and 41 both start at
    // column 19, and the odd column goes to the right edge, 59 or 60.
    const Case cases[] = {
        {5, 40, 2, 5, 19, 17, 59, 7, 15},  {7, 30, 2, 3, 24, 19, 54, 5, 17},
        {8, 40, 1, 6, 19, 16, 59, 8, 15},  {9, 41, 1, 5, 19, 16, 60, 7, 15},
        {14, 40, 1, 3, 19, 19, 59, 5, 18}, {1, 20, 2, 9, 29, 13, 49, 11, 11},
    };
    for (const Case& c : cases) {
        const MenuGeometry g = menu_geometry(make_menu(c.count, c.width, "abcdefghijklmn"));
        EXPECT_EQ(g.spacing, c.spacing) << c.count;
        EXPECT_EQ(g.top, c.top) << c.count;
        EXPECT_EQ(g.left, c.left) << c.count;
        EXPECT_EQ(g.bottom, c.bottom) << c.count;
        EXPECT_EQ(g.right, c.right) << c.count;
        // The last row is the first plus (count - 1) times the spacing: for seven items 5 + 6 * 2
        // = 17. A single item has both on row 11.
        EXPECT_EQ(menu_item_row(g, 0), c.first_row) << c.count;
        EXPECT_EQ(menu_item_row(g, c.count - 1), c.last_row) << c.count;
    }
}

TEST_F(MenuTest, DrawnMenuMatchesReference) {
    const MenuDef m = make_menu(8, 40, "12345678");
    set_text_attribute(111);
    draw_menu(m);
    std::string diff;
    EXPECT_TRUE(matches_snapshot("menu_eight_items", &diff)) << diff;
}

TEST_F(MenuTest, FourteenItemsFillTheBoxWithFooterOnRow21) {
    const MenuDef m = make_menu(14, 40, "abcdefghijklmn");
    draw_menu(m);
    // The box's top left and bottom right corners, at the places the geometry test gives for 14
    // items. The last hot key is on row 5 + 13 = 18, two columns in from the left edge.
    EXPECT_EQ(console_cell(19, 3)->ch, 0xC9);
    EXPECT_EQ(console_cell(59, 19)->ch, 0xBC);
    EXPECT_EQ(console_cell(21, 18)->ch, 'n');
    EXPECT_EQ(console_cell(21, 18)->attr, 14);
    EXPECT_EQ(console_cell(33, 21)->ch, ' '); // " Pick One " from column 38 - 5 = 33
    EXPECT_EQ(console_cell(34, 21)->ch, 'P');
    EXPECT_EQ(console_cell(34, 21)->attr, 28);
}

TEST_F(MenuTest, KeysChooseItems) {
    const MenuDef m = make_menu(5, 40, "12345");
    struct Case {
        const char* what;
        KeyCode current;
        std::vector<uint16_t> keys;
        KeyCode result;
    };
    // A current key of 1 matches no hot key, so the bar starts on the first item. The hot key case
    // supplies no ENTER: a menu that waited for one would run out of script.
    const Case cases[] = {
        {"ENTER on the first item", 1, {W_ENTER}, '1'},
        {"current key picks the start", '3', {W_ENTER}, '3'},
        {"ESC gives the last hot key", 1, {W_ESC}, '5'},
        {"ESC from another item", '2', {W_ESC}, '5'},
        {"UP from the first wraps to the last", 1, {W_UP, W_ENTER}, '5'},
        {"DOWN from the last wraps to the first", '5', {W_DOWN, W_ENTER}, '1'},
        {"DOWN twice", 1, {W_DOWN, W_DOWN, W_ENTER}, '3'},
        {"hot key ends at once", '5', {W_3}, '3'},
        {"LEFT is no menu key", 1, {W_LEFT, W_ENTER}, '1'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(m, c.current, c.keys), c.result) << c.what;
        EXPECT_EQ(highlighted_item(m), -1) << c.what << ": highlight left on";
        EXPECT_TRUE(console_cursor_visible()) << c.what;
    }
}

TEST_F(MenuTest, LastMatchingHotKeyStartsAndLetterCaseMatters) {
    const MenuDef m = make_menu(4, 40, "abcb");
    // 'b' belongs to items 1 and 3, counted from 0. UP from item 3 gives 'c', while a start on
    // item 1 would have given 'a'.
    EXPECT_EQ(run(m, 'b', {W_UP, W_ENTER}), 'c'); // started on item 3, not item 1

    // Compared as a difference, so that bells rung earlier do not matter.
    const int bells = console_bell_count();
    EXPECT_EQ(run(m, 1, {W_A, W_NONE, W_b}), 'b');
    EXPECT_EQ(console_bell_count(), bells + 2); // 'A' and key 0 ring and keep the menu open
}

TEST_F(MenuTest, HelpLeavesTheHighlightWhereItWas) {
    const MenuDef m = make_menu(5, 40, "12345");
    // The bar goes from item 0 to 1, stays there through two helps, moves to 2, stays through the
    // third, and ENTER returns '3'.
    EXPECT_EQ(run(m, 1, {W_DOWN, W_F1, W_F1, W_DOWN, W_F1, W_ENTER}), '3');
    EXPECT_EQ(help_calls, 3);
    EXPECT_TRUE(cursor_hidden_in_help);
    EXPECT_TRUE(console_cursor_visible());
}

TEST_F(MenuTest, CursorShapeSwitchesVisibility) {
    hide_cursor();
    EXPECT_FALSE(console_cursor_visible());
    show_cursor();
    EXPECT_TRUE(console_cursor_visible());
}

} // namespace
