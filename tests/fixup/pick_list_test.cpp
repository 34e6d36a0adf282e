// The file pick list: the movement rules as a table on the bare arithmetic, then the grid on
// the console model with keys fed through the keyboard script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixup/pick_list.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/names/code_page.h"
#include "platform/process.h"
#include "support/key_script.h"
#include "support/test_support.h"
#include "ui/screen_cells.h"
#include "ui/window.h"

namespace {

// Each word follows the BIOS keyboard layout, scan code in the high byte and character in the low
// byte. The function keys have character 0, and the arrows carry 0xE0, which marks the grey keys
// and not those of the keypad.
constexpr uint16_t W_ENTER = 0x1C0D, W_ESC = 0x011B, W_F1 = 0x3B00, W_F2 = 0x3C00, W_F3 = 0x3D00,
                   W_F4 = 0x3E00, W_UP = 0x48E0, W_DOWN = 0x50E0, W_LEFT = 0x4BE0, W_RIGHT = 0x4DE0,
                   W_SPACE = 0x3920;

enum Dir { LEFT, UP, RIGHT, DOWN };

// The grid is four names across, so UP and DOWN are the same moves as LEFT and RIGHT with a
// distance of 4. The view changes in place, and the result carries only what the move caused:
// bells and a scroll.
PickStep step(PickView* v, Dir d) {
    switch (d) {
    case LEFT:
        return pick_step_back(v, 1);
    case UP:
        return pick_step_back(v, 4);
    case RIGHT:
        return pick_step_forward(v, 1);
    case DOWN:
        return pick_step_forward(v, 4);
    }
    // Reached only by a value outside the enum, since each direction returns above.
    return {};
}

TEST(PickMovement, StepsScrollsAndBells) {
    struct Case {
        const char* what;
        // Both first and cursor are indexes into the list, not places on the screen: with first 4
        // and cursor 4 the highlight is in the top-left cell.
        int count, first, cursor;
        Dir dir;
        // Bells are counted, not just flagged, because a single step can ring twice.
        int want_first, want_cursor, want_bells;
        bool want_scroll;
    };
    // A full grid is 18 rows of 4, or 72 entries, so entry 72 of a 73-entry list needs a scroll of
    // one row, from first 0 to 4. That scroll depends on a further row existing, not on the
    // target: DOWN from 70 aims at 74, which is missing, yet the view moves, the cursor stays and
    // the bell rings.
    const Case cases[] = {
        {"empty: left", 0, 0, 0, LEFT, 0, 0, 1, false},
        {"empty: up", 0, 0, 0, UP, 0, 0, 1, false},
        {"empty: right", 0, 0, 0, RIGHT, 0, 0, 1, false},
        {"empty: down", 0, 0, 0, DOWN, 0, 0, 1, false},
        {"one: left", 1, 0, 0, LEFT, 0, 0, 1, false},
        {"one: up", 1, 0, 0, UP, 0, 0, 1, false},
        {"one: right", 1, 0, 0, RIGHT, 0, 0, 1, false},
        {"one: down", 1, 0, 0, DOWN, 0, 0, 1, false},
        {"ten: down from 7 has nothing below", 10, 0, 7, DOWN, 0, 7, 1, false},
        {"ten: down from 5", 10, 0, 5, DOWN, 0, 9, 0, false},
        {"ten: right from 9 is the end", 10, 0, 9, RIGHT, 0, 9, 1, false},
        {"ten: right from 3 wraps the row", 10, 0, 3, RIGHT, 0, 4, 0, false},
        {"72: right from 71", 72, 0, 71, RIGHT, 0, 71, 1, false},
        {"72: down from the bottom row", 72, 0, 69, DOWN, 0, 69, 1, false},
        {"73: right from 71 scrolls", 73, 0, 71, RIGHT, 4, 72, 0, true},
        {"73: down from 70 scrolls, finds nothing", 73, 0, 70, DOWN, 4, 70, 1, true},
        {"73: down from 68 scrolls onto 72", 73, 0, 68, DOWN, 4, 72, 0, true},
        {"scrolled: left from 4 scrolls up", 73, 4, 4, LEFT, 0, 3, 0, true},
        {"scrolled: up from 5 scrolls up", 73, 4, 5, UP, 0, 1, 0, true},
        {"scrolled: up from 9 stays in view", 73, 4, 9, UP, 4, 5, 0, false},
        {"past the end: right", 8, 12, 12, RIGHT, 12, 12, 1, false},
        {"past the end: down", 8, 12, 12, DOWN, 12, 12, 1, false},
        {"past the end: left scrolls up", 8, 12, 12, LEFT, 8, 11, 0, true},
        {"past the end: up scrolls up", 8, 12, 12, UP, 8, 8, 0, true},
        // Resting on a blank cell after scrolling up: RIGHT steps back twice.
        {"blank cell: right", 8, 8, 11, RIGHT, 8, 10, 2, false},
    };
    for (const Case& c : cases) {
        // The step relies on last_visible agreeing with first_visible, so the starting view gets
        // it from the same function that checks it afterwards.
        PickView v{c.count, c.first, c.cursor, pick_last_visible(c.count, c.first)};
        const PickStep s = step(&v, c.dir);
        EXPECT_EQ(v.first_visible, c.want_first) << c.what;
        EXPECT_EQ(v.cursor, c.want_cursor) << c.what;
        EXPECT_EQ(s.bells, c.want_bells) << c.what;
        EXPECT_EQ(s.scrolled, c.want_scroll) << c.what;
        // A scroll must refresh last_visible too: with 73 entries it goes from 71 to 72 when first
        // goes from 0 to 4.
        EXPECT_EQ(v.last_visible, pick_last_visible(c.count, v.first_visible)) << c.what;
    }
}

TEST(PickMovement, LastVisibleIsTheLastEntryInTheGrid) {
    EXPECT_EQ(pick_last_visible(0, 0), -1);
    EXPECT_EQ(pick_last_visible(10, 0), 9);
    EXPECT_EQ(pick_last_visible(72, 0), 71);
    // The grid is full here, so the answer is 4 + 71 = 75 whatever the count beyond it.
    EXPECT_EQ(pick_last_visible(200, 4), 75);
    // A view that starts past the end gives first - 1, here 12 - 1 = 11, and not the list's own
    // last index 7. The empty list's -1 fits the same rule.
    EXPECT_EQ(pick_last_visible(8, 12), 11);
}

class PickListTest : public ::testing::Test {
  protected:
    FileList list{};
    std::string out;

    void SetUp() override {
        throw_on_exit();
        console_reset();
        capture_stdout(&out);
    }
    // The capture was given the address of out, so it is switched off while the fixture still
    // exists.
    void TearDown() override {
        capture_stdout(nullptr);
        keyboard_script_clear();
        release_file_list(&list);
    }
    void fill(int n, int32_t size = 100) {
        // Room for an 8.3 name: 8 + 1 + 3 characters and the terminating zero.
        char name[13];
        for (int i = 0; i < n; ++i) {
            std::snprintf(name, sizeof name, "F%03d.TXT", i);
            add_file_entry(&list, name, size + i);
        }
    }
    // The keys must finish with ESC, F2, F3 or F4, which end the list. The value passed in through
    // first chooses the starting view, and the call leaves the final view there.
    int pick(std::vector<uint16_t> keys, int* first, KeyCode* key) {
        keyboard_script(keys.data(), keys.size());
        return pick_from_list(&list, first, key);
    }
    // Counts since out was last cleared, so several picks in one test add up.
    int bells() const { return static_cast<int>(std::count(out.begin(), out.end(), '\a')); }
};

TEST_F(PickListTest, EmptyListHighlightsABlankCellAndReturnsNoEntry) {
    for (uint16_t end : {W_ESC, W_F2, W_F3, W_F4}) {
        out.clear();
        int first = 0;
        KeyCode key = 0;
        EXPECT_EQ(pick({W_LEFT, W_UP, W_RIGHT, W_DOWN, end}, &first, &key), 0);
        EXPECT_EQ(bells(), 4);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(console_cursor_visible(), end == W_ESC);
    }
    // The highlight wrote the blank cell's size as a number.
    EXPECT_EQ(cells(1, 2, 20), std::string(13, ' ') + "0      ");
    // The size field starts at column 14, after 13 cells of name. It has the same attribute as the
    // last grid cell, checked below, which was never highlighted, so the highlight is gone on
    // return.
    EXPECT_EQ(console_cell(14, 2)->attr, 31);
    EXPECT_EQ(cells(21, 2, 20), std::string(20, ' '));
    EXPECT_EQ(console_cell(80, 19)->attr, 31);
}

TEST_F(PickListTest, EndingKeysReturnTheHighlightedIndex) {
    fill(10);
    struct Case {
        std::vector<uint16_t> keys;
        KeyCode key;
        int index;
    };
    // The fourth case goes 0, 4, 8, 4, 5. ESC returns the highlighted index like the other keys,
    // so only the key code tells a caller that the user backed out.
    const Case cases[] = {
        {{W_RIGHT, W_RIGHT, W_F2}, 129, 2},        {{W_DOWN, W_F3}, 130, 4},
        {{W_DOWN, W_RIGHT, W_LEFT, W_F4}, 131, 4}, {{W_DOWN, W_DOWN, W_UP, W_RIGHT, W_ESC}, 27, 5},
        {{W_ENTER, W_SPACE, W_ESC}, 27, 0},
    };
    for (const Case& c : cases) {
        int first = 0;
        KeyCode key = 0;
        EXPECT_EQ(pick(c.keys, &first, &key), c.index);
        EXPECT_EQ(key, c.key);
    }
    EXPECT_EQ(bells(), 2); // ENTER and SPACE
}

TEST_F(PickListTest, GridShowsNamesAndSizesAndHighlightLeavesZero) {
    add_file_entry(&list, "BIG.DAT", 12345678);
    add_file_entry(&list, "EMPTY.TXT", 0);
    add_file_entry(&list, "LONGNAME.TXT", 5);
    int first = 0;
    KeyCode key = 0;
    std::vector<uint16_t> keys = {W_F3};
    keyboard_script(keys.data(), keys.size());
    pick_from_list(&list, &first, &key);
    // The size field holds seven characters, so 12345678 loses its last digit.
    EXPECT_EQ(cells(1, 2, 20), "BIG.DAT      1234567");
    EXPECT_EQ(cells(21, 2, 20), "EMPTY.TXT           "); // zero size: blank until highlighted
    EXPECT_EQ(cells(41, 2, 20), "LONGNAME.TXT 5      ");

    pick({W_RIGHT, W_RIGHT, W_F3}, &first, &key);
    EXPECT_EQ(cells(21, 2, 20), "EMPTY.TXT    0      ");
    EXPECT_EQ(cells(61, 2, 20), std::string(20, ' ')); // never highlighted
}

// The grid shows names in the run's code page, the highlight and the help window over it
// included; the sizes and the rest of the screen are the system's as ever.
TEST_F(PickListTest, NamesShowInTheRunsCodePage) {
    ASSERT_TRUE(CodePage::select(866));
    add_file_entry(&list, "\x84\x8E\x8A\x93\x8C\x85\x8D\x92.TXT", 42); // ДОКУМЕНТ.TXT
    add_file_entry(&list, "\x8F\x90\x88\x82\x85\x92", 7);              // ПРИВЕТ
    int first = 0;
    KeyCode key = 0;
    pick({W_RIGHT, W_F1, W_SPACE, W_F3}, &first, &key); // the help opened over the grid
    const std::string text = screen_text();
    const std::string row2 = text.substr(text.find('\n') + 1);
    EXPECT_EQ(0u, row2.find("ДОКУМЕНТ.TXT 42     ПРИВЕТ       7")) << row2;
    // The screen keeps the code page bytes; only screen_text turns them into characters.
    EXPECT_EQ(std::string("\x84\x8E\x8A\x93"), cells(1, 2, 4)); // the bytes kept

    ASSERT_TRUE(CodePage::select(932));
    release_file_list(&list);
    list = FileList{};
    add_file_entry(&list, "\x83\x5C\x83\x74\x83\x67.TXT", 5); // ソフト.TXT
    pick({W_F3}, &first, &key);
    const std::string again = screen_text();
    const std::string row = again.substr(again.find('\n') + 1);
    EXPECT_EQ(0u, row.find("ソフト.TXT   5")) << row; // three characters over six cells
    // Each character takes two cells, so column 6 is the second half of the third one.
    EXPECT_EQ(FACE_WIDE_TAIL, console_cell(6, 2)->face);
    // TearDown leaves the code page alone, so it is set back here for later tests.
    CodePage::select(437);
}

TEST_F(PickListTest, ScrollingKeepsTheViewForTheNextCall) {
    fill(73);
    int first = 0;
    KeyCode key = 0;
    // Seventeen steps go from row 2 to row 19, entry 68; the eighteenth, pushed next, scrolls and
    // lands on 72.
    std::vector<uint16_t> keys(17, W_DOWN);
    keys.push_back(W_DOWN);
    keys.push_back(W_F2);
    EXPECT_EQ(pick(keys, &first, &key), 72);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(cells(1, 2, 8), "F004.TXT");
    EXPECT_EQ(cells(1, 19, 8), "F072.TXT");
    EXPECT_EQ(bells(), 0);

    // The next call starts on the top-left cell of the kept view.
    EXPECT_EQ(pick({W_F2}, &first, &key), 4);

    // Removals left the view past the end: the grid is blank and LEFT scrolls back.
    release_file_list(&list);
    list = FileList{};
    fill(3);
    first = 4;
    out.clear();
    // The result is 4 although the list has only 3 entries, so a caller must check the index
    // against the count.
    EXPECT_EQ(pick({W_RIGHT, W_F2}, &first, &key), 4);
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(cells(1, 2, 8), std::string(8, ' '));
    // The first LEFT scrolls to first 0 and rests on blank cell 3, the second reaches entry 2.
    EXPECT_EQ(pick({W_LEFT, W_LEFT, W_F2}, &first, &key), 2);
    EXPECT_EQ(first, 0);
}

TEST_F(PickListTest, HelpPageTextsAndRestore) {
    fill(5);
    TextWindow* w = open_help_page(pick_help_page);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(cells(23, 1, 19), "Directory Pick Help"); // (66 - 2 + 2 - 19) / 2 = 23
    EXPECT_EQ(console_cell(1, 1)->ch, 0xC9);
    EXPECT_EQ(console_cell(67, 13)->ch, 0xBC);
    EXPECT_EQ(cells(2, 2, 20), std::string(20, ' '));
    EXPECT_EQ(cells(2, 3, 54), " Use the arrow keys to select the file of your choice.");
    EXPECT_EQ(cells(2, 9, 58), "  Their function is described at the bottom of the screen.");
    EXPECT_EQ(cells(2, 10, 20), std::string(20, ' '));
    EXPECT_EQ(cells(2, 11, 25), " Hit any key to continue.");
    close_window(w);

    // F1 in the list: the help closes on any key, the grid comes back, the list goes on.
    int first = 0;
    KeyCode key = 0;
    pick({W_F3}, &first, &key);
    const std::string before = screen_text() + screen_attributes();
    // SPACE is used up by closing the help.
    EXPECT_EQ(pick({W_F1, W_SPACE, W_F3}, &first, &key), 0);
    EXPECT_EQ(screen_text() + screen_attributes(), before);
    EXPECT_FALSE(console_view_on());
}

TEST_F(PickListTest, HelpWindowFailureIsReportedAndTheListGoesOn) {
    fill(2);
    fail_window_allocation_after(0);
    int first = 0;
    KeyCode key = 0;
    EXPECT_EQ(pick({W_RIGHT, W_F1, W_SPACE, W_F2}, &first, &key), 1);
    // The exact match also shows that no bell rang: SPACE was still taken as the key that ends the
    // help, though no window opened.
    EXPECT_EQ(out, "\nwindow failure");
    fail_window_allocation_after(-1);
}

} // namespace
