// The source list editor and the destination disk manager: totals after F2, the highlight back
// on the top-left cell, deletion on a mounted drive, and the screens' layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixup/list_screens.h"
#include "plan/copy_job.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/run_record.h"
#include "support/key_script.h"
#include "support/test_support.h"
#include "ui/screen_cells.h"

namespace {

// Runs the two list screens on scripted keys against a temporary host folder mounted as drive A:,
// then checks the job's lists and byte totals, the folder itself and the cells left on the
// console. The source editor only changes the list in memory and lowers bytes_needed, while the
// destination manager deletes real files and raises bytes_available. A test fills the folder or
// the source list first, then queues keys ending in ESC, then opens the screen. The console keeps
// its last picture after a screen returns, which is why cells can be read afterwards.
constexpr uint16_t W_ESC = 0x011B, W_F2 = 0x3C00, W_F3 = 0x3D00, W_F4 = 0x3E00, W_DOWN = 0x50E0,
                   W_RIGHT = 0x4DE0;

// Asks the host directly instead of going through the mounted drive, so a deletion is confirmed
// independently of the code under test.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class ListScreensTest : public ::testing::Test {
  protected:
    std::string dir;
    std::string out;

    void SetUp() override {
        throw_on_exit();
        console_reset();
        reset_copy_job();
        capture_stdout(&out);
        char tmpl[] = "/tmp/rudivezu-lists.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string error;
        ASSERT_TRUE(mount_drive(1, dir, &error)) << error;
        std::strcpy(job.dest_drive, "A:");
    }
    void TearDown() override {
        run_record() = RunRecord{};
        capture_stdout(nullptr);
        keyboard_script_clear();
        release_file_list(&job.source_list);
        release_file_list(&job.dest_list);
        unmount_all_drives();
        std::system(("chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'").c_str());
    }
    void host_file(const char* name, size_t size, bool read_only = false) {
        std::ofstream(dir + "/" + name) << std::string(size, 'x');
        if (read_only) ::chmod((dir + "/" + name).c_str(), 0444);
    }
    void source(std::vector<std::pair<const char*, int32_t>> files) {
        for (auto& f : files) {
            add_file_entry(&job.source_list, f.first, f.second);
            job.bytes_needed += f.second;
        }
    }
    static void keys(std::vector<uint16_t> k) {
        static std::vector<uint16_t> held;
        held = k;
        keyboard_script(held.data(), held.size());
    }
};

TEST_F(ListScreensTest, SourceEditorTakesFilesOffTheListAndLowersNeeded) {
    source({{"A.TXT", 100}, {"B.TXT", 200}, {"C.TXT", 300}});
    job.bytes_available = 250;
    // RIGHT moves from A.TXT to B.TXT and F2 takes it off: 600 - 200 leaves 400 needed.
    keys({W_RIGHT, W_F2, W_ESC});
    edit_source_list();
    EXPECT_EQ(job.source_list.count, 2);
    EXPECT_STREQ(job.source_list.entries[1]->name, "C.TXT");
    EXPECT_EQ(job.bytes_needed, 400);
    EXPECT_EQ(cells(1, 20, 36), "    400 Needed      250 Available   ");
    EXPECT_EQ(console_cell(35, 20)->attr, 79);
    EXPECT_EQ(console_cell(36, 20)->attr, 111);

    // After F2, F3 or F4 the highlight is back on the first file: F2 then takes that one.
    keys({W_RIGHT, W_F3, W_RIGHT, W_F4, W_F2, W_ESC});
    // Two files remain, A.TXT and C.TXT. Had the highlight stayed on the second one after F4,
    // C.TXT would go and 100 bytes would be left instead of 300.
    edit_source_list();
    EXPECT_EQ(job.source_list.count, 1);
    EXPECT_STREQ(job.source_list.entries[0]->name, "C.TXT");
    EXPECT_EQ(job.bytes_needed, 300);

    // The last file goes; further F2 on the blank grid changes nothing.
    keys({W_F2, W_F2, W_RIGHT, W_F2, W_ESC});
    edit_source_list();
    EXPECT_EQ(job.source_list.count, 0);
    EXPECT_EQ(job.bytes_needed, 0);
    EXPECT_EQ(cells(1, 2, 13), std::string(13, ' '));
}

TEST_F(ListScreensTest, SourceListScrolledByOneRowMatchesReference) {
    char name[13];
    // The grid shows 18 rows of four files, 72 in all, so the 73rd file lies alone in a nineteenth
    // row. Eighteen DOWN keys reach it and scroll by one row, which puts index 4 at the top left
    // and index 72 on the bottom row.
    for (int i = 0; i < 73; ++i) {
        std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
        source({{name, 1000 + i * 37}});
    }
    job.bytes_available = 362496;
    std::vector<uint16_t> k(18, W_DOWN);
    k.push_back(W_ESC);
    keys(k);
    edit_source_list();
    std::string diff;
    EXPECT_TRUE(matches_snapshot("source_list_scrolled", &diff)) << diff;
    EXPECT_EQ(cells(1, 2, 12), "FILE0004.DAT");
    EXPECT_EQ(cells(1, 19, 12), "FILE0072.DAT");
}

TEST_F(ListScreensTest, DestinationManagerDeletesOnDiskAndCreditsTheSize) {
    host_file("OLD.TXT", 50);
    host_file("NEW.TXT", 70);
    job.bytes_available = 1000;
    job.bytes_needed = 2000;
    keys({W_ESC});
    manage_destination();
    std::string diff;
    EXPECT_TRUE(matches_snapshot("destination_list", &diff)) << diff;
    EXPECT_EQ(job.dest_list.count, 0) << "released on return";

    // The list is sorted by name, so NEW.TXT comes first and RIGHT reaches OLD.TXT. Its 50 bytes
    // raise the available total from 1000 to 1050, while the needed total stays at 2000.
    keys({W_RIGHT, W_F2, W_ESC});
    manage_destination();
    EXPECT_FALSE(exists(dir + "/OLD.TXT"));
    EXPECT_TRUE(exists(dir + "/NEW.TXT"));
    EXPECT_EQ(job.bytes_available, 1050);
    EXPECT_EQ(cells(1, 20, 33), "   2000 Needed     1050 Available");

    // Opened again, the list is read afresh and the view is back at the top.
    keys({W_ESC});
    manage_destination();
    EXPECT_EQ(cells(1, 2, 13), "NEW.TXT      ");
    EXPECT_EQ(cells(21, 2, 13), std::string(13, ' '));
}

// A file that stays on the disk is not credited: the room is not there. It keeps its place in the
// list, the bell rings as for a key the list refuses, and the file beside it can still go.
TEST_F(ListScreensTest, UndeletableFileStaysListedAndIsNotCredited) {
    // The host lets an owner delete a read-only file from a writable folder, so the refusal has to
    // come from the program honouring the mode.
    host_file("LOCKED.TXT", 40, true);
    host_file("OPEN.TXT", 7);
    job.bytes_available = 10;
    // Both F2 keys on LOCKED.TXT are refused with a bell each; after RIGHT the third deletes
    // OPEN.TXT, so the total becomes 10 + 7 = 17.
    keys({W_F2, W_F2, W_RIGHT, W_F2, W_ESC});
    manage_destination();
    EXPECT_TRUE(exists(dir + "/LOCKED.TXT"));
    EXPECT_FALSE(exists(dir + "/OPEN.TXT"));
    EXPECT_EQ(job.bytes_available, 17);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 2);
    EXPECT_EQ(cells(1, 2, 13), "LOCKED.TXT   ");
    EXPECT_EQ(cells(21, 2, 13), std::string(13, ' '));
    EXPECT_EQ(cells(1, 20, 33), "      0 Needed       17 Available");
}

// A file in a directory that the user may not write to cannot go either; root may delete there.
TEST_F(ListScreensTest, FileInADirectoryNotWritableIsNotCredited) {
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes in a directory without write permission";
    ASSERT_EQ(::mkdir((dir + "/SUB").c_str(), 0755), 0);
    host_file("SUB/KEPT.TXT", 40);
    // The folder is closed only after KEPT.TXT exists, as nothing could be created in it
    // afterwards. The file itself stays writable, so the folder's mode alone blocks the deletion.
    ASSERT_EQ(::chmod((dir + "/SUB").c_str(), 0555), 0);
    std::strcpy(job.dest_dir, "\\SUB\\");
    job.bytes_available = 10;
    keys({W_F2, W_ESC});
    manage_destination();
    EXPECT_TRUE(exists(dir + "/SUB/KEPT.TXT"));
    EXPECT_EQ(job.bytes_available, 10);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1);
    EXPECT_EQ(cells(1, 2, 13), "KEPT.TXT     ");
}

TEST_F(ListScreensTest, DestinationListIsSortedAndRespectsTheDirectory) {
    ASSERT_EQ(::mkdir((dir + "/SUB").c_str(), 0755), 0);
    std::ofstream(dir + "/SUB/ZED.TXT") << "zz";
    std::ofstream(dir + "/SUB/ALPHA.TXT") << "a";
    // Lies outside dest_dir, so the count of 2 shows that the root is not listed as well.
    host_file("ROOT.TXT", 5);
    std::strcpy(job.dest_dir, "\\SUB\\");
    build_destination_list();
    ASSERT_EQ(job.dest_list.count, 2);
    EXPECT_STREQ(job.dest_list.entries[0]->name, "ALPHA.TXT");
    EXPECT_EQ(job.dest_list.entries[1]->size, 2);
}

TEST_F(ListScreensTest, FullDestinationListsTheFirst200) {
    char name[13];
    // Makes 205 files, created from the highest name down. The limit must keep the first 200 by
    // name, F000 to F199, and not whichever 200 the directory happens to return first.
    for (int i = 204; i >= 0; --i) {
        std::snprintf(name, sizeof name, "F%03d.TXT", i);
        host_file(name, 1);
    }
    build_destination_list();
    ASSERT_EQ(job.dest_list.count, 200);
    EXPECT_STREQ(job.dest_list.entries[0]->name, "F000.TXT");
    EXPECT_STREQ(job.dest_list.entries[199]->name, "F199.TXT");
    // The slot after the last entry can be read even in a full list and holds null.
    EXPECT_EQ(job.dest_list.entries[200], nullptr);
}

TEST_F(ListScreensTest, EmptyDestinationEndsTheRun) {
    try {
        build_destination_list();
        FAIL() << "the run should end";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(out, "\nInvalid destin specification");
}

// A tree's target directory is made with its first file: choice 2 before that finds it empty or
// not there at all, says so with the bell, and goes back to the menu without a list screen.
TEST_F(ListScreensTest, InATreeAnEmptyOrMissingDestinationReturnsToTheMenu) {
    run_record().options.recursive = true;
    for (const char* dest_dir : {"", "\\NEW\\"}) {
        SCOPED_TRACE(dest_dir);
        out.clear();
        console_reset();
        std::strcpy(job.dest_dir, dest_dir);
        manage_destination();
        EXPECT_EQ(out, "\nInvalid destin specification\a");
        EXPECT_EQ(cells(24, 1, 28).find("Destination"), std::string::npos);
        EXPECT_EQ(job.dest_list.count, 0);
    }
}

TEST_F(ListScreensTest, CreditStopsAtTheLargestTotal) {
    host_file("BIG.DAT", 100);
    // Leaves room for 10 more bytes, so crediting 100 would overflow the 32-bit total; it has to
    // stop at INT32_MAX and not wrap to a negative number.
    job.bytes_available = INT32_MAX - 10;
    keys({W_F2, W_ESC});
    manage_destination();
    EXPECT_EQ(job.bytes_available, INT32_MAX);
}

} // namespace
