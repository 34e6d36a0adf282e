// The console model: the writer's rules, the console window, the cursor, save and restore of
// screen rectangles and the console snapshot.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/names/code_page.h"
#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"
#include "support/model_display.h"
#include "support/test_support.h"

namespace {

// The model is global state reached through free functions, so it outlives a test. Resetting on
// both sides lets each test count on a blank screen and a full-size window, and leaves nothing
// behind for tests outside this fixture.
class Console : public ::testing::Test {
  protected:
    void SetUp() override { console_reset(); }
    void TearDown() override { console_reset(); }
};

// Takes screen positions, 1-based with both ends included, whatever the console window is. The
// cell pointer is used unchecked and is null off the screen, so the range must lie within it.
std::string row_text(int row, int from = 1, int to = SCREEN_WIDTH) {
    std::string s;
    for (int x = from; x <= to; ++x)
        s += static_cast<char>(console_cell(x, row)->ch);
    return s;
}

// A copy taken at the time of the call: call again after each change, since an earlier copy does
// not follow the model.
ConsoleState state() {
    ConsoleState s{};
    get_console_state(&s);
    return s;
}

} // namespace

TEST_F(Console, StartsBlankOnTheWholeScreenInAttribute7) {
    const ConsoleState s = state();
    EXPECT_EQ(std::vector<int>({1, 1, 80, 25, 7, 7, 3, 25, 80, 1, 1}),
              std::vector<int>({s.window_left, s.window_top, s.window_right, s.window_bottom,
                                s.attribute, s.normal_attribute, s.display_mode, s.screen_height,
                                s.screen_width, s.cursor_x, s.cursor_y}));
    // Eleven fields in eleven bytes: one byte each and no padding. Widening or adding a field
    // fails here.
    EXPECT_EQ(11u, sizeof(ConsoleState));
    for (int y = 1; y <= SCREEN_HEIGHT; ++y)
        for (int x = 1; x <= SCREEN_WIDTH; ++x) {
            // ASSERT stops at the first wrong cell; EXPECT could report thousands of failures.
            ASSERT_EQ(' ', console_cell(x, y)->ch);
            ASSERT_EQ(7, console_cell(x, y)->attr);
        }
    EXPECT_EQ(nullptr, console_cell(0, 1));
    EXPECT_EQ(nullptr, console_cell(81, 1));
    EXPECT_EQ(nullptr, console_cell(1, 26));
    EXPECT_FALSE(console_view_on());
}

TEST_F(Console, WriterPutsCharactersInTheCurrentAttributeAndWrapsAtTheWindowEdge) {
    set_console_window(10, 5, 14, 8);
    set_text_attribute(0x4F);
    // The window is five columns wide, so "abcde" fills row 5 and "42" wraps to columns 10 and 11
    // of row 6. The cursor is then at screen column 12, which is 12 - 10 + 1 = 3 in the window.
    console_write("%s%d", "abcde", 42);
    EXPECT_EQ("abcde", row_text(5, 10, 14));
    EXPECT_EQ("42   ", row_text(6, 10, 14));
    EXPECT_EQ(' ', console_cell(15, 5)->ch); // nothing past the window's right edge
    EXPECT_EQ(0x4F, console_cell(10, 6)->attr);
    EXPECT_EQ(7, console_cell(12, 6)->attr);
    const ConsoleState s = state();
    EXPECT_EQ(3, s.cursor_x); // relative to the window
    EXPECT_EQ(2, s.cursor_y);
    EXPECT_EQ(0x4F, s.attribute);
}

TEST_F(Console, ControlCharactersMoveTheCursorAndEraseNothing) {
    set_console_window(11, 3, 30, 6);
    // After "abc" the cursor is in column 4; two backspaces bring it to column 2, so X replaces b
    // and c stays.
    console_write("abc\b\bX");
    EXPECT_EQ("aXc", row_text(3, 11, 13));
    console_write("\rY");
    EXPECT_EQ("YXc", row_text(3, 11, 13));
    console_write("\b\b\bZ"); // not past the left edge
    EXPECT_EQ("ZXc", row_text(3, 11, 13));
    // Z left the cursor in column 2, yet Q lands in the window's first column: a line feed also
    // returns the carriage.
    console_write("\nQ");
    EXPECT_EQ('Q', console_cell(11, 4)->ch);
    console_write("\a");
    EXPECT_EQ(1, console_bell_count());
    EXPECT_EQ(2, state().cursor_x); // the bell does not move
    console_write("\t");            // a tab is the glyph of character 9
    EXPECT_EQ(9, console_cell(12, 4)->ch);
    // The text's length has to come from the formatter, as a search for the terminator would drop
    // this character.
    console_write("%c", 0); // a NUL from the formatter is a character too
    EXPECT_EQ(0, console_cell(13, 4)->ch);
}

TEST_F(Console, WritingTheBottomRightCellScrollsTheWindowOnly) {
    set_console_window(1, 1, 80, 25);
    console_write("outside");
    set_console_window(5, 10, 8, 12);
    set_text_attribute(0x1F);
    // Fills rows 10 and 11 and puts "33" on row 12. Z then completes row 12 as "33 Z" and the
    // scroll follows at once, without waiting for another character, so each row moves up by one.
    console_write("1111222233");
    move_cursor(4, 3);
    set_text_attribute(0x2F);
    console_put_char('Z'); // the bottom-right cell
    EXPECT_EQ("2222", row_text(10, 5, 8));
    EXPECT_EQ("33 Z", row_text(11, 5, 8));
    EXPECT_EQ("    ", row_text(12, 5, 8));
    EXPECT_EQ(0x2F, console_cell(5, 12)->attr); // the new row in the current attribute
    EXPECT_EQ("outside", row_text(1, 1, 7));
    const ConsoleState s = state();
    EXPECT_EQ(1, s.cursor_x);
    EXPECT_EQ(3, s.cursor_y); // stays on the bottom row
    console_write("\n\n");
    EXPECT_EQ("    ", row_text(11, 5, 8));
    EXPECT_EQ(3, state().cursor_y);
}

TEST_F(Console, BadWindowsAreIgnored) {
    set_console_window(3, 4, 20, 10);
    // Away from home on purpose: an accepted window homes the cursor, so a refused one that still
    // did so would show.
    move_cursor(5, 5);
    const struct {
        int left, top, right, bottom;
    } bad[] = {{0, 1, 80, 25}, {1, 0, 80, 25}, {1, 1, 81, 25}, {1, 1, 80, 26},
               {10, 5, 9, 6},  {10, 5, 12, 4}, {-5, -5, 3, 3}};
    for (const auto& w : bad) {
        set_console_window(w.left, w.top, w.right, w.bottom);
        const ConsoleState s = state();
        EXPECT_EQ(3, s.window_left) << w.left << "," << w.top << "," << w.right << "," << w.bottom;
        EXPECT_EQ(20, s.window_right);
        EXPECT_EQ(5, s.cursor_x); // the cursor did not move either
        EXPECT_EQ(5, s.cursor_y);
    }
    set_console_window(7, 7, 7, 7); // one cell is a window
    const ConsoleState s = state();
    EXPECT_EQ(7, s.window_left);
    EXPECT_EQ(7, s.window_bottom);
    EXPECT_EQ(1, s.cursor_x);
    EXPECT_EQ(1, s.cursor_y);
}

TEST_F(Console, MoveCursorOutsideTheWindowIsIgnored) {
    set_console_window(11, 6, 20, 10); // 10 x 5
    move_cursor(10, 5);
    EXPECT_EQ(10, state().cursor_x);
    // The limits are the window's 10 x 5, not the screen's: (11, 1) would be screen column 21,
    // which exists. Adding the window's left edge to INT_MAX would overflow, so the range has to
    // be checked on the raw arguments.
    const std::pair<int, int> outside[] = {{0, 1},   {1, 0},       {11, 1},     {1, 6},
                                           {-1, -1}, {INT_MAX, 1}, {1, INT_MIN}};
    for (auto pos : outside) {
        move_cursor(pos.first, pos.second);
        EXPECT_EQ(10, state().cursor_x) << pos.first << "," << pos.second;
        EXPECT_EQ(5, state().cursor_y);
    }
    // Row 4, not 5, because writing the bottom-right cell would scroll E away. Screen position: 11
    // + 10 - 1 = 20 and 6 + 4 - 1 = 9.
    move_cursor(10, 4);
    console_put_char('E');
    EXPECT_EQ('E', console_cell(20, 9)->ch);
}

TEST_F(Console, ClearBlanksTheWindowInTheCurrentAttributeAndHomesTheCursor) {
    console_write("keep");
    set_console_window(2, 2, 4, 3);
    set_text_attribute(0x6F);
    console_write("xyz");
    clear_console_window();
    EXPECT_EQ("   ", row_text(2, 2, 4));
    // "xyz" never reached this row, so its colour can only come from the clear.
    EXPECT_EQ(0x6F, console_cell(4, 3)->attr);
    EXPECT_EQ(7, console_cell(5, 3)->attr);
    EXPECT_EQ("keep", row_text(1, 1, 4));
    EXPECT_EQ(1, state().cursor_x);
    EXPECT_EQ(1, state().cursor_y);
}

TEST_F(Console, SaveAndRestoreRoundTripAndDriveTheView) {
    set_text_attribute(0x1E);
    console_write("AB\nCD");
    // Two columns by two rows, two bytes a cell: character, then attribute, row after row.
    unsigned char outer[2 * 2 * 2];
    save_screen_cells(1, 1, 2, 2, outer);
    EXPECT_EQ(std::vector<unsigned char>({'A', 0x1E, 'B', 0x1E, 'C', 0x1E, 'D', 0x1E}),
              std::vector<unsigned char>(outer, outer + sizeof outer));
    EXPECT_TRUE(console_view_on());

    std::vector<unsigned char> whole(SCREEN_WIDTH * SCREEN_HEIGHT * 2);
    save_screen_cells(1, 1, 80, 25, whole.data());
    set_text_attribute(0x4F);
    clear_console_window();
    // Two saves are outstanding here, and this restore settles one. The view stays on until
    // restores match saves.
    restore_screen_cells(1, 1, 80, 25, whole.data());
    EXPECT_TRUE(console_view_on()); // one rectangle is still saved
    EXPECT_EQ('D', console_cell(2, 2)->ch);
    EXPECT_EQ(0x1E, console_cell(2, 2)->attr);
    EXPECT_EQ(7, console_cell(3, 3)->attr);

    // These bytes were never saved: a restore writes whatever it is given and still counts as the
    // end of one save.
    const unsigned char other[] = {'w', 1, 'x', 2, 'y', 3, 'z', 4};
    restore_screen_cells(1, 1, 2, 2, other);
    EXPECT_FALSE(console_view_on());
    EXPECT_EQ("wx", row_text(1, 1, 2));
    EXPECT_EQ(4, console_cell(2, 2)->attr);
}

TEST_F(Console, BadRectanglesAreNeitherSavedNorRestoredNorCounted) {
    unsigned char guard[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    save_screen_cells(80, 25, 81, 25, guard);
    save_screen_cells(5, 5, 4, 5, guard);
    EXPECT_EQ(0xAA, guard[0]);
    // A refused save must not count, or the view would stay on with no restore due to end it.
    EXPECT_FALSE(console_view_on());
    restore_screen_cells(0, 1, 1, 1, guard);
    EXPECT_EQ(' ', console_cell(1, 1)->ch);
}

TEST_F(Console, CursorShapeAboveItsEndHidesTheCursor) {
    bios_set_cursor_type(8, 7);
    EXPECT_FALSE(console_cursor_visible());
    bios_set_cursor_type(6, 7);
    EXPECT_TRUE(console_cursor_visible());
}

TEST_F(Console, TeletypeWritesOverTheWholeScreenKeepingAttributes) {
    set_text_attribute(0x4F);
    console_write("\n\n\n"); // cursor to row 4
    set_console_window(10, 10, 20, 12);
    set_text_attribute(0x1F);
    clear_console_window();
    move_cursor(11, 1); // screen (20, 10)
    // Ten digits, a line feed and "hi" make 13. The digits run over columns 20 to 29 of row 10,
    // ignoring the window's edge at 20, and the feed goes to screen column 1, leaving the cursor
    // at (3, 11).
    console_teletype("0123456789\nhi", 13);
    EXPECT_EQ('0', console_cell(20, 10)->ch);
    EXPECT_EQ(0x1F, console_cell(20, 10)->attr);
    EXPECT_EQ('1', console_cell(21, 10)->ch); // past the window
    // The current attribute is 0x1F, yet this cell outside the cleared window keeps its 7.
    EXPECT_EQ(7, console_cell(21, 10)->attr);
    EXPECT_EQ("hi", row_text(11, 1, 2));
    int x = 0, y = 0;
    console_cursor(&x, &y);
    EXPECT_EQ(3, x);
    EXPECT_EQ(11, y);

    // At the bottom of the screen the whole screen scrolls.
    set_console_window(1, 1, 80, 25);
    move_cursor(1, 25);
    // The feed on row 25 lifts everything by one: "last" to row 24, "hi" from 11 to 10.
    console_teletype("last\n", 5);
    EXPECT_EQ("last", row_text(24, 1, 4));
    EXPECT_EQ("hi", row_text(10, 1, 2));
}

// Console text that nothing shows goes to the error stream: with no terminal, and also with a
// terminal while no window is open (the normal screen shows the shell, not the model).
TEST(ConsoleUnseen, TextNoWindowShowsGoesToTheErrorStream) {
    // The pipe only supplies an open descriptor to attach as the terminal; -1 stands for none.
    int p[2];
    ASSERT_EQ(0, pipe(p));
    console_reset();
    use_terminal_display();
    const struct {
        int fd;
        bool view;
        const char* expected;
    } cases[] = {
        {-1, false, "\nWindow failure\n"},
        {p[0], false, "\nWindow failure\n"},
        {p[0], true, ""},
    };
    unsigned char under[2];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fd);
        SCOPED_TRACE(c.view);
        terminal_attach(c.fd, TerminalGeometry{25, 80, true});
        // Saving a single cell is enough to open the view. The matching restore below closes it,
        // so no case leaks into the next.
        if (c.view) save_screen_cells(1, 1, 1, 1, under);
        testing::internal::CaptureStderr();
        console_write("\nWindow failure");
        EXPECT_EQ(c.expected, testing::internal::GetCapturedStderr());
        if (c.view) restore_screen_cells(1, 1, 1, 1, under);
    }
    // No fixture cleans up here, so the display and terminal are put back by hand, detaching
    // before the descriptor is closed.
    use_model_display();
    terminal_attach(-1, TerminalGeometry{25, 80, true});
    console_reset();
    close(p[0]);
    close(p[1]);
}

// A name's cells carry the characters of its page, the bytes kept for every reader of the model;
// everything else written afterwards (frames, texts) is code page 437 again.
TEST_F(Console, NameCharactersKeepTheirBytesAndShowTheirPagesCharacters) {
    ASSERT_TRUE(CodePage::select(932));
    set_text_attribute(0x1F);
    console_put_name_char("\xB1", 1);     // a katakana of one byte, one cell
    console_put_name_char("\x83\x5C", 2); // ソ over two cells, its 0x5C no backslash
    console_put_name_char("\n", 1);       // a control byte in a name is a cell
    console_put_char(0xBA);               // a frame stays a frame
    EXPECT_EQ(std::string("\xB1\x83\x5C\n\xBA"), row_text(1, 1, 5));
    EXPECT_EQ(0x1F, console_cell(3, 1)->attr);
    EXPECT_EQ(6, state().cursor_x);
    EXPECT_EQ(1, state().cursor_y);
    bool wide = false;
    EXPECT_EQ(U'\u30BD', cell_unicode(console_cell(1, 1), 2, &wide));
    EXPECT_TRUE(wide);
    EXPECT_EQ(std::u32string({U'\uFF71', U'\u30BD', 0, U'\u25D9', U'\u2551'}),
              row_unicode(1, 1, 5));

    // Written over: the first cell of a wide character with a text, the second cell of another
    // by standard output; the half left over shows as a blank, never half of a character.
    console_put_name_char("\x83\x5C", 2);
    console_put_name_char("\x83\x5C", 2);
    move_cursor(6, 1);
    console_put_char('x');
    move_cursor(9, 1);
    console_teletype("y", 1);
    EXPECT_EQ(U"x  y", row_unicode(1, 6, 9));
    move_cursor(1, 1);
    console_put_char(0xB1);
    EXPECT_EQ(U'\u2592', cell_unicode(console_cell(1, 1), 1)); // 437's shade again
    CodePage::select(437);
}

// Standard output's text is in the run's page too: a name in a message on the view shows its
// letters, its controls act, a character of two bytes is not cut where its second byte is 0x5C.
TEST_F(Console, TeletypeShowsTheRunsPage) {
    ASSERT_TRUE(CodePage::select(866));
    console_teletype("A:\x84\x8E\n\x83\x5C", 7);
    EXPECT_EQ(U"A:\u0414\u041E", row_unicode(1, 1, 4));
    EXPECT_EQ(U"\u0413\\", row_unicode(2, 1, 2));
    ASSERT_TRUE(CodePage::select(932));
    console_teletype("\r\x83\x5C!", 4);
    EXPECT_EQ(std::u32string({U'\u30BD', 0, U'!'}), row_unicode(2, 1, 3));
    CodePage::select(437);
}

TEST_F(Console, SavedWholeCellsBringNamesBackTheOldFormDoesNot) {
    ASSERT_TRUE(CodePage::select(932));
    console_put_name_char("\x83\x5C", 2);
    console_put_name_char("\xB1", 1);
    CodePage::select(437);
    Cell whole[3];
    unsigned char bytes[6];
    save_screen_cells(1, 1, 3, 1, whole);
    save_screen_cells(1, 1, 3, 1, bytes);
    clear_console_window();
    restore_screen_cells(1, 1, 3, 1, whole);
    EXPECT_EQ(std::u32string({U'\u30BD', 0, U'\uFF71'}), row_unicode(1, 1, 3));
    restore_screen_cells(1, 1, 3, 1, bytes);
    EXPECT_EQ(U"\u00E2\\\u2592", row_unicode(1, 1, 3)); // 437's a-circumflex, backslash, shade
    EXPECT_FALSE(console_view_on());
}
