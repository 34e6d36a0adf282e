// Windows, frames and fields on the console model: what is drawn where, what a closed window
// gives back, and how fields are cut, padded and written.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/names/code_page.h"
#include "support/test_support.h"
#include "ui/screen_cells.h"
#include "ui/window.h"

namespace {

// Both end columns are included, hence the + 1: columns 29 to 39 are 11 cells.
std::string row_text(int row, int from, int to) {
    return cells(from, row, to - from + 1);
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An exit inside a test becomes an exception instead of ending the whole test program.
        throw_on_exit();
        console_reset();
        fail_window_allocation_after(-1);
    }
    // Disarms the allocation failure even when an ASSERT has left the test early, so that it
    // cannot reach later code.
    void TearDown() override { fail_window_allocation_after(-1); }

    // A screen with a different character and attribute in every cell, to see what comes back.
    static void paint_screen() {
        set_text_attribute(0x1E);
        // Rows 1 to 24 only: text wraps after column 80, and row 25 has no row below it to wrap
        // to. The letter moves on by one for each column and row, so cell (4, 4) holds 'A' + 8 =
        // 'I'.
        for (int row = 1; row <= 24; ++row) {
            move_cursor(1, row);
            for (int c = 1; c <= SCREEN_WIDTH; ++c)
                console_put_char('A' + (row + c) % 26);
        }
    }
    // Text and attributes in one string, so that a single comparison covers both. The cursor, the
    // current attribute and the window bounds are not in it and need get_console_state.
    static std::string screen() { return screen_text() + screen_attributes(); }
};

TEST_F(WindowTest, FramedWindowDrawsBoxTitleAndClearsInside) {
    // The rectangle passed in is the inside, 2 to 70 by 2 to 21. The frame lies one cell outside
    // it, so the window records 1, 1, 71 and 22.
    TextWindow* w = open_window(2, 2, 70, 21, 31, 58, "Vorsel Help", 78);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->left, 1);
    EXPECT_EQ(w->top, 1);
    EXPECT_EQ(w->right, 71);
    EXPECT_EQ(w->bottom, 22);

    struct Expect {
        int col, row;
        unsigned char ch;
    };
    // The four corners, cells along the edges, and columns 28 and 40 of the top edge, which stand
    // directly on either side of the 11-character title in columns 29 to 39.
    const Expect frame[] = {{1, 1, 0xC9},  {71, 1, 0xBB},  {1, 22, 0xC8}, {71, 22, 0xBC},
                            {2, 22, 0xCD}, {70, 22, 0xCD}, {1, 2, 0xBA},  {71, 21, 0xBA},
                            {28, 1, 0xCD}, {40, 1, 0xCD}};
    for (const Expect& e : frame) {
        EXPECT_EQ(console_cell(e.col, e.row)->ch, e.ch) << e.col << "," << e.row;
        EXPECT_EQ(console_cell(e.col, e.row)->attr, 58) << e.col << "," << e.row;
    }
    // (70 - 2 + 2 - 11) / 2 = 29: counted from the screen's edge, not the frame's.
    EXPECT_EQ(row_text(1, 29, 39), "Vorsel Help");
    EXPECT_EQ(console_cell(29, 1)->attr, 78);
    EXPECT_EQ(console_cell(2, 2)->ch, ' ');
    EXPECT_EQ(console_cell(70, 21)->attr, 31);
    EXPECT_EQ(console_cell(72, 2)->attr, 7); // outside the frame: untouched

    // Console output is now confined to the inside of the frame, and the cursor counts from that
    // inside: 1, 1 here is screen cell (2, 2).
    ConsoleState s{};
    get_console_state(&s);
    EXPECT_EQ(s.window_left, 2);
    EXPECT_EQ(s.window_top, 2);
    EXPECT_EQ(s.window_right, 70);
    EXPECT_EQ(s.window_bottom, 21);
    EXPECT_EQ(s.attribute, 31);
    EXPECT_EQ(s.cursor_x, 1);
    EXPECT_EQ(s.cursor_y, 1);
    close_window(w);
}

TEST_F(WindowTest, TitleColumnFollowsLengthAndNeverFallsBelowOne) {
    struct Case {
        const char* title;
        int column;
    };
    // Window (2, 2, 30, 10): right - left + 2 = 30.
    const Case cases[] = {
        {"ABCDEFGHIJKLM", 8},                     // 13 characters
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01", 1},      // 28 = right - left
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 1}, // longer: computed column below 1
    };
    for (const Case& c : cases) {
        console_reset();
        TextWindow* w = open_window(2, 2, 30, 10, 31, 58, c.title, 78);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(console_cell(c.column, 1)->ch, static_cast<unsigned char>(c.title[0])) << c.title;
        EXPECT_EQ(console_cell(c.column, 1)->attr, 78) << c.title;
        close_window(w);
    }
}

TEST_F(WindowTest, NoFrameAttributeMeansNoFrameAndNoTitle) {
    paint_screen();
    const std::string before = screen();
    // A frame attribute of 0 turns the frame off, and the title with it, although one is passed.
    // The recorded bounds are then the given rectangle itself, not one cell wider.
    TextWindow* w = open_window(5, 5, 20, 10, 111, 0, "Title", 78);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->left, 5);
    EXPECT_EQ(w->bottom, 10);
    EXPECT_EQ(console_cell(5, 5)->ch, ' ');
    EXPECT_EQ(console_cell(5, 5)->attr, 111);
    EXPECT_EQ(console_cell(4, 4)->ch, 'A' + (4 + 4) % 26); // no frame around it
    close_window(w);
    EXPECT_EQ(screen(), before);
}

TEST_F(WindowTest, NestedWindowsCloseBackToEachStateAndScreen) {
    paint_screen();
    // Sets an attribute and a cursor position unlike those after a reset, so that the last checks
    // can tell a restored state from a default one.
    set_text_attribute(0x17);
    move_cursor(33, 12);
    const std::string bare = screen();

    TextWindow* menu = open_window(1, 1, 80, 25, 15, 0, nullptr, 0);
    ASSERT_NE(menu, nullptr);
    // Everything up to the opening of the help changes the state after the menu was opened.
    // Closing the help must bring back these later values, not those the menu started with.
    set_text_attribute(111);
    clear_console_window();
    print_field(10, 7, 63, 5, "%s", "Menu!");
    move_cursor(40, 3);
    const std::string under_help = screen();

    TextWindow* help = open_window(2, 2, 70, 21, 31, 58, "Vorsel Help", 78);
    ASSERT_NE(help, nullptr);
    // Writes inside the help, so that closing it has changed cells and a moved cursor to undo.
    console_write("%s", "\n some help text");
    close_window(help);

    EXPECT_EQ(screen(), under_help);
    ConsoleState s{};
    get_console_state(&s);
    EXPECT_EQ(s.window_left, 1);
    EXPECT_EQ(s.window_right, 80);
    EXPECT_EQ(s.window_bottom, 25);
    // It is 63 and not 111 because print_field leaves its own attribute in force.
    EXPECT_EQ(s.attribute, 63); // the attribute in force before the help opened
    EXPECT_EQ(s.cursor_x, 40);
    EXPECT_EQ(s.cursor_y, 3);

    // Windows are closed in the reverse order of opening, since each puts back the screen it
    // found. This one returns to the state set before either was opened, and with none left the
    // view is off.
    close_window(menu);
    EXPECT_EQ(screen(), bare);
    get_console_state(&s);
    EXPECT_EQ(s.attribute, 0x17);
    EXPECT_EQ(s.cursor_x, 33);
    EXPECT_EQ(s.cursor_y, 12);
    EXPECT_FALSE(console_view_on());
}

TEST_F(WindowTest, FailedAllocationDrawsNothingAndChangesNothing) {
    paint_screen();
    // The number is how many allocations succeed before one fails: 0 fails the first, 1 lets the
    // record through and fails the buffer. The state is read anew on each pass, so each failure is
    // judged by itself.
    for (int nth : {0, 1}) { // the record, then the cell buffer
        const std::string before = screen();
        ConsoleState was{};
        get_console_state(&was);
        fail_window_allocation_after(nth);
        EXPECT_EQ(open_window(2, 2, 70, 21, 31, 58, "Vorsel Help", 78), nullptr) << nth;
        EXPECT_EQ(screen(), before) << nth;
        ConsoleState now{};
        get_console_state(&now);
        EXPECT_EQ(now.window_right, was.window_right);
        EXPECT_EQ(now.attribute, was.attribute);
        EXPECT_FALSE(console_view_on());
    }
}

TEST_F(WindowTest, RectangleOffTheScreenIsRefused) {
    // The first two rectangles fit the screen themselves and are refused only for their frame. The
    // third has no frame and is refused because its right edge, 9, lies left of its left edge, 10.
    EXPECT_EQ(open_window(1, 2, 70, 21, 31, 58, "T", 78), nullptr); // frame at column 0
    EXPECT_EQ(open_window(2, 2, 70, 25, 31, 58, "T", 78), nullptr); // frame at row 26
    EXPECT_EQ(open_window(10, 5, 9, 8, 31, 0, nullptr, 0), nullptr);
    EXPECT_FALSE(console_view_on());
}

TEST_F(WindowTest, FieldIsCutOrPaddedToItsWidth) {
    struct Case {
        int width;
        const char* text;
        std::string shown;
    };
    // The text is passed as the format, so "100%%" becomes the four characters "100%" and two
    // spaces fill the width of 6.
    const Case cases[] = {
        {13, "LONGFILENAME.TXT", "LONGFILENAME."},
        {7, "12", "12     "},
        {6, "100%%", "100%  "},
    };
    for (const Case& c : cases) {
        // Clears with attribute 7 before each case, so that the cell just after the field shows
        // whether the padding went too far.
        set_text_attribute(7);
        clear_console_window();
        print_field(5, 3, 79, c.width, c.text);
        EXPECT_EQ(row_text(3, 5, 4 + c.width), c.shown) << c.text;
        EXPECT_EQ(console_cell(5 + c.width, 3)->ch, ' ') << c.text;
        EXPECT_EQ(console_cell(5 + c.width, 3)->attr, 7) << "nothing past the width";
        EXPECT_EQ(console_cell(5, 3)->attr, 79);
    }
    // Numbers are cut like text: of eight digits the first seven are shown, and column 8 stays
    // blank.
    print_field(1, 4, 31, 7, "%ld", 12345678L);
    EXPECT_EQ(row_text(4, 1, 8), "1234567 ");
    // A "%" in the finished text is written as it is, not formatted again.
    print_field(1, 5, 31, 6, "%s", "%d%s%n");
    EXPECT_EQ(row_text(5, 1, 6), "%d%s%n");
}

TEST_F(WindowTest, ZeroWidthFieldOnlySetsAttributeAndMovesCursor) {
    // With no width nothing is written, so the cell keeps attribute 7, yet 79 stays in force and
    // the cursor is left at the field's start.
    print_field(12, 6, 79, 0, "%s", "ignored");
    EXPECT_EQ(console_cell(12, 6)->ch, ' ');
    EXPECT_EQ(console_cell(12, 6)->attr, 7);
    ConsoleState s{};
    get_console_state(&s);
    EXPECT_EQ(s.attribute, 79);
    EXPECT_EQ(s.cursor_x, 12);
    EXPECT_EQ(s.cursor_y, 6);
}

TEST_F(WindowTest, BellInFieldSoundsAndTakesNoCell) {
    const int bells = console_bell_count();
    // The text has 38 visible characters and the bell makes 39, so one space pads it to 40. The
    // bell fills no cell, so output ends at column 39 and column 40 is left as it was.
    print_field(1, 25, 79, 40, "%s", "Multiple disk copies to A: and B: only\a");
    EXPECT_EQ(console_bell_count(), bells + 1);
    EXPECT_EQ(row_text(25, 1, 39), "Multiple disk copies to A: and B: only ");
    EXPECT_EQ(console_cell(39, 25)->attr, 79); // the one pad space
    EXPECT_EQ(console_cell(40, 25)->attr, 7);  // the bell's share of the width
}

TEST_F(WindowTest, OverlongFieldsStopAtTheBuffer) {
    const std::string long_text(200, 'x');
    // Of the 200 characters asked for, 81 appear: 80 fill row 2, one lands at the start of row 3,
    // and the cell after it is still blank.
    print_field(1, 2, 31, 200, "%s", long_text.c_str());
    EXPECT_EQ(console_cell(80, 2)->ch, 'x');
    EXPECT_EQ(console_cell(1, 3)->ch, 'x'); // 81st character wraps to the next row
    EXPECT_EQ(console_cell(2, 3)->ch, ' ');
}

TEST_F(WindowTest, CenteredTextStandsAroundColumn38) {
    // The start is column 38 less half the length: 28 characters run from 38 - 14 = 24 to 51, and
    // the cell before them is untouched. The four of "100%" start at 36, and the percent sign is
    // shown as it stands.
    print_centered(5, 79, " Source Directory Pick List ");
    EXPECT_EQ(row_text(5, 24, 51), " Source Directory Pick List ");
    EXPECT_EQ(console_cell(23, 5)->attr, 7);
    print_centered(6, 48, "100%");
    EXPECT_EQ(row_text(6, 36, 39), "100%");
}

TEST_F(WindowTest, WholeScreenWindowSavesAllCells) {
    paint_screen();
    const std::string before = screen();
    TextWindow* w = open_window(1, 1, 80, 25, 15, 0, nullptr, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(console_view_on());
    // paint_screen left an 'A' in this cell, so a blank shows that opening cleared as far as the
    // right edge. Closing must then bring back all 80 * 25 = 2000 cells.
    EXPECT_EQ(console_cell(80, 24)->ch, ' ');
    close_window(w);
    EXPECT_EQ(screen(), before);
}

} // namespace

// A name's field shows the run's page; its bytes stay in the cells, a character of two bytes is
// never cut, and no byte of a name acts as a control.
TEST_F(WindowTest, NameFieldShowsTheRunsPageAndNeverCutsACharacter) {
    struct Case {
        int page;
        const char* name;
        std::u32string shown; // 0: the second cell of a wide character
    };
    const Case cases[] = {
        {866, "\x84\x8E\x8A.TXT", U"\u0414\u041E\u041A.TXT  "},
        {850, "CAF\x90", U"CAF\u00C9     "},
        {437, "CAF\x90\x07", U"CAF\u00C9\u2022    "},
        {932, "\x83\x5C\xB1.\x83\x74",
         std::u32string{U'\u30BD', 0, U'\uFF71', U'.', U'\u30D5', 0, U' ', U' ', U' '}},
        {932, "ABCDEFGH\x83\x5C", U"ABCDEFGH "}, // the last cell cannot hold a whole ソ
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CodePage::select(c.page));
        const int bells = console_bell_count();
        set_text_attribute(7);
        clear_console_window();
        print_name_field(3, 2, 0x4F, 9, c.name);
        const int length = static_cast<int>(strlen(c.name));
        if (length <= 9) {
            EXPECT_EQ(c.name, row_text(2, 3, 2 + length)); // the bytes kept
        }
        EXPECT_EQ(c.shown, row_unicode(2, 3, 11)) << c.page << " " << c.name;
        EXPECT_EQ(0x4F, console_cell(11, 2)->attr);
        EXPECT_EQ(7, console_cell(12, 2)->attr); // nothing past the field
        EXPECT_EQ(bells, console_bell_count());
    }
    // Under page 437 a name's cells are the cells of any text: the screens stay as they were.
    ASSERT_TRUE(CodePage::select(437));
    print_name_field(1, 3, 7, 4, "\x80\xB1\xCD\xFF");
    for (int x = 1; x <= 4; ++x)
        EXPECT_EQ(FACE_CP437, console_cell(x, 3)->face) << x;

    // A window closed over a name gives back its characters.
    ASSERT_TRUE(CodePage::select(932));
    print_name_field(1, 5, 7, 4, "\x83\x5C\xB1");
    TextWindow* w = open_window(1, 5, 3, 5, 31, 0, nullptr, 0);
    ASSERT_NE(nullptr, w);
    close_window(w);
    EXPECT_EQ(std::u32string({U'\u30BD', 0, U'\uFF71'}), row_unicode(5, 1, 3));
    CodePage::select(437);
}
