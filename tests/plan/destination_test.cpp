// The destination of the copy job: reading or defaulting it, the path check that leaves every
// drive's current directory as it was, drive numbers and free bytes.
#include "plan/destination.h"

#include <gtest/gtest.h>

#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "platform/disk.h"

namespace {

// Runs only the destination half of the argument parsing. The job fields it fills are shared
// state, so a test can preset the source beforehand and read the result afterwards.
class Destination : public CopierRun {
  protected:
    // Returns -1 when parsing comes back normally, otherwise the exit status that ended the run.
    int parse(std::vector<std::string> args) {
        CommandLine line(std::move(args));
        // Stands in for the source parser having used argv[1]. With {"X", "B:"} the destination is
        // argv[2]; with {"X"} nothing is left and the default applies.
        job.next_arg = 2;
        return status_of([&] { parse_destination_args(line.argc(), line.argv.data()); });
    }
};

TEST_F(Destination, ReadsTheDestinationArgumentWithoutFillingIn) {
    std::filesystem::create_directory(host(2, "OLD"));
    std::string error;
    // B: gets a current directory other than its root, so the empty dir expected for "B:" shows
    // that \OLD is not filled in.
    ASSERT_TRUE(set_drive_directory(2, "\\OLD", &error)) << error;
    struct Case {
        const char* argument;
        const char* drive;
        const char* dir;
        const char* pattern;
    };
    // A single piece after a leading backslash counts as a directory: "B:\DIR" gives "\DIR\" and
    // no pattern, while in "B:\DIR\NEW.TXT" the last piece becomes the pattern.
    const Case cases[] = {
        {"B:", "B:", "", ""},
        {"B:\\", "B:", "\\", ""},
        {"B:\\DIR", "B:", "\\DIR\\", ""},
        {"B:\\DIR\\NEW.TXT", "B:", "\\DIR\\", "NEW.TXT"},
        {"b:a?.bak", "B:", "", "A?.BAK"},
        {"NEW.TXT", "", "", "NEW.TXT"},
        {"\\DIR\\SUB\\", "", "\\DIR\\SUB\\", ""},
    };
    for (const Case& c : cases) {
        // Without the reset, fields set by the previous case could satisfy this one.
        reset_copy_job();
        ASSERT_EQ(parse({"X", c.argument, "ignored"}), -1) << c.argument;
        EXPECT_STREQ(job.dest_drive, c.drive) << c.argument;
        EXPECT_STREQ(job.dest_dir, c.dir) << c.argument;
        EXPECT_STREQ(job.dest_pattern, c.pattern) << c.argument;
    }
}

TEST_F(Destination, DefaultIsTheCurrentDirectoryUnlessThatIsTheSource) {
    std::filesystem::create_directory(host(1, "WORK"));
    std::string error;
    ASSERT_TRUE(set_drive_directory(1, "\\WORK", &error)) << error;
    std::strcpy(job.source_drive, "B:");
    ASSERT_EQ(parse({"X"}), -1);
    EXPECT_STREQ(job.dest_drive, "A:");
    EXPECT_STREQ(job.dest_dir, "\\WORK\\");
    EXPECT_STREQ(job.dest_pattern, "*.*");

    // Now drive and directory both equal the default, so the same command line ends the run.
    std::strcpy(job.source_drive, "A:");
    std::strcpy(job.source_dir, "\\WORK\\");
    EXPECT_EQ(parse({"X"}), 1);
    EXPECT_EQ(out, "\nDestination default path = source path");
}

TEST(DriveNumber, MapsExactDriveTextsAndRefusesTheRest) {
    throw_on_exit();
    // Empty text maps to 0, and the letters count from A: as 1.
    const std::pair<const char*, int> known[] = {{"", 0},   {"A:", 1}, {"B:", 2},
                                                 {"C:", 3}, {"D:", 4}, {"E:", 5}};
    for (const auto& [text, number] : known) {
        EXPECT_EQ(drive_number(text), number) << text;
    }
    // The match is exact, so callers must pass an upper-case letter and colon with nothing after
    // them.
    for (const char* text : {"F:", "a:", "A", "A:\\", "Z:"}) {
        std::string out;
        capture_stdout(&out);
        try {
            drive_number(text);
            ADD_FAILURE() << text;
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.status, 1);
        }
        // Capturing must stop before this iteration's string is destroyed.
        capture_stdout(nullptr);
        EXPECT_EQ(out, "\nInvalid drive specification") << text;
    }
}

// The check enters the destination and comes back: B:'s own current directory is unchanged, so
// a source named relative to it still finds its file.
TEST_F(Destination, PathCheckLeavesEveryCurrentDirectoryAsFound) {
    put(2, "OLD/LETTER.TXT", "letter");
    std::filesystem::create_directories(host(2, "OUT"));
    std::string error;
    ASSERT_TRUE(set_drive_directory(2, "\\OLD", &error)) << error;
    ASSERT_TRUE(set_drive_directory(1, "\\", &error)) << error;
    EXPECT_EQ(run({"B:LETTER.TXT", "B:\\OUT"}), 0) << out;
    // The source is printed without \OLD, because a directory is filled in only for the current
    // drive.
    EXPECT_EQ(out, "\ncopy from B:LETTER.TXT to B:\\OUT\\LETTER.TXT done\n1 Files Copied");
    EXPECT_EQ(get(2, "OUT/LETTER.TXT"), "letter");
    char current[256];
    ASSERT_EQ(get_current_directory(2, current), 0);
    // The service reports the directory without drive or leading backslash.
    EXPECT_STREQ(current, "OLD");
}

TEST_F(Destination, RefusalsPrintTheirMessageAndTouchNothing) {
    put(1, "X.TXT", "x");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // A field holds 80 characters. 81 N's exceed it directly; 79 D's and a backslash make 80, but
    // the added leading backslash makes 81. "1:" has its colon in the right place, so it fails
    // only at the path check.
    const Case cases[] = {
        {{"X.TXT", "BB:Y.TXT"}, "\nInvalid destination drive specificaton"},
        {{"X.TXT", ":Y.TXT"}, "\nInvalid destination drive specificaton"},
        {{"X.TXT", "B:\\NOPE"}, "\nInvalid destination path specification"},
        {{"X.TXT", "B:\\NOPE\\Y.TXT"}, "\nInvalid destination path specification"},
        {{"X.TXT", "C:"}, "\nInvalid destination path specification"}, // not mounted
        {{"X.TXT", "1:"}, "\nInvalid destination path specification"},
        {{"X.TXT", "\\NOPE\\"}, "\nInvalid destination path specification"},
        {{"X.TXT"}, "\nDestination default path = source path"},
        {{"X.TXT", "B:" + std::string(81, 'N')}, "\nArgument too long"},
        {{"X.TXT", std::string(79, 'D') + "\\"}, "\nArgument too long"},
    };
    for (const Case& c : cases) {
        expect_refused(c.args, c.message);
    }
    EXPECT_EQ(listing(2), std::vector<std::string>{});
    EXPECT_EQ(listing(1), std::vector<std::string>{"X.TXT"});
}

// With the current drive missing, its current directory cannot be read: that is reported and the
// run goes on, until the path check needs the working directory and ends it.
TEST_F(Destination, AMissingCurrentDriveIsReportedWhereItIsNeeded) {
    put(1, "X.TXT", "x");
    unmount_all_drives(); // the current drive is C:, which is not mounted
    std::string error;
    ASSERT_TRUE(mount_drive(1, host(1, "").string(), &error)) << error;
    ASSERT_TRUE(mount_drive(2, host(2, "").string(), &error)) << error;
    // A source without a drive takes C:, so both the directory error and the failed search appear.
    expect_refused({"X.TXT", "B:"},
                   "\nCurrent directory error\nSource Specification C:X.TXT Invalid");
    // Both drives are named, so no default directory is read and the first message is absent.
    expect_refused({"A:X.TXT", "B:"}, "\nSource Disk Error \a");
    // Leaving out the destination calls for the default, which brings the directory error back.
    expect_refused({"A:X.TXT"}, "\nCurrent directory error\nSource Disk Error \a");
    EXPECT_EQ(listing(2), std::vector<std::string>{});
}

TEST_F(Destination, FreeBytesOfTheDestinationDrive) {
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
    std::strcpy(job.dest_drive, "B:");
    EXPECT_EQ(destination_free_bytes(), 360 * 1024);
    put(2, "ONE.DAT", "1"); // one cluster used
    int32_t after = destination_free_bytes();
    // The bounds leave the cluster size open: the one-byte file must cost more than 0 and less
    // than 10240 bytes.
    EXPECT_LT(after, 360 * 1024);
    EXPECT_GT(after, 350 * 1024);
}

} // namespace
