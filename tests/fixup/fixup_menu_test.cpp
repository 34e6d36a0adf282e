// The fix-up menu: its choices, ESC, the multiple-disk test on the drive text, the help window
// and the window failures, on the console model with scripted keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixup/fixup_menu.h"
#include "plan/copy_job.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "support/key_script.h"
#include "support/test_support.h"
#include "ui/screen_cells.h"
#include "ui/window.h"

namespace {

// Drives the menu with queued key words and judges it by its return value, the job record, the
// captured stdout and the console model's cells. The fixture resets the console and the job before
// a test and takes its hooks out afterwards, because that state is process-wide and would leak
// into the next test. A script is queued before the menu starts and has to hold a key that ends
// it: result 0 goes on to the copy, 1 aborts. Layouts are checked by drawing the screen without
// the menu loop and comparing it with a snapshot.
constexpr uint16_t W_ENTER = 0x1C0D, W_ESC = 0x011B, W_F1 = 0x3B00, W_DOWN = 0x50E0,
                   W_SPACE = 0x3920, W_1 = 0x0231, W_3 = 0x0433, W_4 = 0x0534, W_5 = 0x0635;

class FixupMenuTest : public ::testing::Test {
  protected:
    std::string out;
    std::string bare;

    void SetUp() override {
        // An exit of the program becomes a ProgramExit exception, so a test can check the status
        // and the test process lives on.
        throw_on_exit();
        console_reset();
        reset_copy_job();
        capture_stdout(&out);
        std::strcpy(job.dest_drive, "A:");
        bare = screen();
    }
    void TearDown() override {
        capture_stdout(nullptr);
        keyboard_script_clear();
        // Turns the forced failure off; a count left standing would strike a window of a later
        // test.
        fail_window_allocation_after(-1);
        release_file_list(&job.source_list);
    }
    // Attributes are joined to the text so that a difference in colour alone also fails a
    // comparison.
    static std::string screen() { return screen_text() + screen_attributes(); }
    int menu(std::vector<uint16_t> keys) {
        keyboard_script(keys.data(), keys.size());
        return fixup_menu();
    }
    static void draw_menu_screen() {
        // Set before the clear so that the blank cells take 111, the value expected just past the
        // refusal message.
        set_text_attribute(111);
        clear_console_window();
        draw_menu(fixup_menu_def);
    }
};

TEST_F(FixupMenuTest, ChoicesEndTheMenuAndRestoreTheScreen) {
    struct Case {
        const char* what;
        std::vector<uint16_t> keys;
        int result;
    };
    const Case cases[] = {
        {"ESC aborts", {W_ESC}, 1},
        {"5 aborts", {W_5}, 1},
        {"4 tries the copy", {W_4}, 0},
        {"ENTER on the bar moved to Try Copy", {W_DOWN, W_DOWN, W_DOWN, W_ENTER}, 0},
        {"back from the list screen to the menu", {W_1, W_ESC, W_5}, 1},
    };
    // The console is not reset between cases, so each menu must restore the screen fully for the
    // next comparison with bare to hold.
    for (const Case& c : cases) {
        EXPECT_EQ(menu(c.keys), c.result) << c.what;
        EXPECT_EQ(screen(), bare) << c.what;
        EXPECT_FALSE(console_view_on()) << c.what;
        EXPECT_EQ(job.multi_disk, 0) << c.what;
    }
}

TEST_F(FixupMenuTest, MultipleDisksOnADisketteDriveAndBarStaysOnItem3) {
    for (const char* drive : {"A:", "B:"}) {
        reset_copy_job();
        std::strcpy(job.dest_drive, drive);
        const int bells = console_bell_count();
        // After 3 the bar stands on item 3, so DOWN lands on Try Copy.
        EXPECT_EQ(menu({W_3, W_DOWN, W_ENTER}), 0) << drive;
        EXPECT_EQ(job.multi_disk, 1) << drive;
        EXPECT_EQ(console_bell_count(), bells) << drive;
        // Key 3 leaves the bar on item 3, so ENTER chooses that item a second time; the flag must
        // stay 1 and not toggle back to 0.
        EXPECT_EQ(menu({W_3, W_ENTER, W_4}), 0) << "choosing 3 again changes nothing";
        EXPECT_EQ(job.multi_disk, 1);
    }
}

TEST_F(FixupMenuTest, MultipleDisksRefusedElsewhereOnTheBottomLine) {
    for (const char* drive : {"C:", ""}) {
        std::strcpy(job.dest_drive, drive);
        console_reset();
        draw_menu_screen();
        const int bells = console_bell_count();
        choose_multiple_disks();
        EXPECT_EQ(job.multi_disk, 0) << drive;
        EXPECT_EQ(console_bell_count(), bells + 1) << drive;
        EXPECT_EQ(cells(1, 25, 39), "Multiple disk copies to A: and B: only ") << drive;
        // The message is 39 cells wide with its trailing blank, so 79 covers columns 1 to 39 and
        // column 40 keeps the menu's 111.
        EXPECT_EQ(console_cell(1, 25)->attr, 79);
        EXPECT_EQ(console_cell(39, 25)->attr, 79);
        EXPECT_EQ(console_cell(40, 25)->attr, 111);
    }
}

TEST_F(FixupMenuTest, MenuScreenMatchesReference) {
    draw_menu_screen();
    std::string diff;
    EXPECT_TRUE(matches_snapshot("fixup_menu", &diff)) << diff;
    EXPECT_EQ(cells(31, 5, 15), " Rudivezu Menu ");
    EXPECT_EQ(cells(24, 19, 29), " Select Action From The Menu ");
    EXPECT_EQ(cells(21, 11, 34), "3 Enable Multiple Disk Destination");
}

TEST_F(FixupMenuTest, HelpWindowTextsAndRestore) {
    draw_menu_screen();
    // A distinctive cursor and attribute, which screen() does not capture; they are read back
    // through get_console_state after the help closes.
    move_cursor(7, 8);
    set_text_attribute(63);
    const std::string menu_screen = screen();

    TextWindow* w = open_help_page(fixup_help_page);
    ASSERT_NE(w, nullptr);
    std::string diff;
    EXPECT_TRUE(matches_snapshot("fixup_help", &diff)) << diff;
    EXPECT_EQ(cells(29, 1, 11), "Vorsel Help");
    EXPECT_EQ(cells(2, 2, 69), std::string(69, ' '));
    EXPECT_EQ(cells(2, 3, 67),
              " You may select from the menu by entering the number of your choice");
    EXPECT_EQ(cells(2, 19, 34), " 5. Abort Copy - self-explainitory");
    EXPECT_EQ(cells(2, 20, 69), std::string(69, ' '));
    EXPECT_EQ(cells(2, 21, 25), " Hit any key to continue ");
    close_window(w);
    EXPECT_EQ(screen(), menu_screen);

    std::vector<uint16_t> key = {W_SPACE};
    keyboard_script(key.data(), key.size());
    fixup_help();
    EXPECT_EQ(screen(), menu_screen);
    ConsoleState s{};
    get_console_state(&s);
    EXPECT_EQ(s.attribute, 63);
    EXPECT_EQ(s.cursor_x, 7);
    EXPECT_EQ(s.cursor_y, 8);

    // F1 inside the menu: help, any key, then the bar where it was.
    EXPECT_EQ(menu({W_DOWN, W_DOWN, W_DOWN, W_F1, W_SPACE, W_ENTER}), 0);
}

TEST_F(FixupMenuTest, WindowFailures) {
    fail_window_allocation_after(2); // the help window's record, after the menu's two
    EXPECT_EQ(menu({W_F1, W_SPACE, W_ESC}), 1);
    EXPECT_EQ(out, "\nwindow failure");

    fail_window_allocation_after(0); // the menu's own window
    try {
        fixup_menu();
        FAIL() << "the run should end";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 1);
    }
    // This failure is looked for on the console screen, whereas the help window's message above
    // went to the captured stdout.
    EXPECT_NE(screen_text().find("Window failure"), std::string::npos);
    EXPECT_FALSE(console_view_on());
}

} // namespace
