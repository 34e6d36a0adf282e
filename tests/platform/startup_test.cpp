// The platform's start-up: options that set up the drives, the old command line handed to the
// entry, and bad options ending the run with status 2 before the entry runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "disk_fixture.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "platform/startup.h"
#include "support/test_support.h"

namespace {

// The entry receives nothing but argc and argv, so it leaves what it saw in these two globals.
// start() clears both first, so they speak for the latest run only.
std::vector<std::string> entry_args;
bool entry_ran = false;

int record_entry(int argc, char** argv) {
    entry_ran = true;
    entry_args.assign(argv, argv + argc);
    // 7 is a status that the start-up's own outcomes tested here (0 and 2) do not use, so seeing
    // it means the entry ran and its result became the exit status. It also vouches for the null
    // after the last argument; without that null the result is 99.
    return argv[argc] == nullptr ? 7 : 99;
}

struct StartResult {
    // Stays -1 when platform_main returns without a ProgramExit, which matches no status the tests
    // expect.
    int status = -1;
    std::string out, err;
};

// Runs the start-up on ARGS (program name first) with the working directory at the fixture's top.
StartResult start(const std::string& top, std::vector<std::string> args) {
    throw_on_exit();
    entry_ran = false;
    entry_args.clear();
    // The pointers lead into the strings of args, which is this function's own copy, so it must
    // not be resized before the run is over.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The terminator is not an argument: the count passed below is args.size(), one less than
    // argv.size().
    argv.push_back(nullptr);
    StartResult run;
    char* before = ::getcwd(nullptr, 0);
    EXPECT_EQ(::chdir(top.c_str()), 0);
    capture_stdout(&run.out);
    testing::internal::CaptureStderr();
    try {
        platform_main(static_cast<int>(args.size()), argv.data(), record_entry);
    } catch (const ProgramExit& e) {
        run.status = e.status;
    }
    run.err = testing::internal::GetCapturedStderr();
    // The capture points into run, a local, so it is detached before the function returns.
    capture_stdout(nullptr);
    EXPECT_EQ(::chdir(before), 0);
    std::free(before);
    return run;
}

using Args = std::vector<std::string>;

} // namespace

// "--" ends the options, so the second "--drive" reaches the entry unread. Relative host paths
// such as src count from top, where start() runs.
TEST_F(TempDrives, OptionsSetUpTheDrivesAndTheRestGoesToTheEntry) {
    dir("src/SUB");
    dir("dst");
    file("src/SUB/F.TXT", "f");
    StartResult run =
        start(top, {"rudivezu", "--drive", "A:=src", "--drive", "b:=" + host("dst"), "--capacity",
                    "B:=360K", "--current", "a:", "--chdir", "A:\\sub", "--", "--drive", "B:"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entry_args, (Args{"rudivezu", "--drive", "B:"}));
    // The current drive counts from 0 for A:, whereas the two calls below count from 1.
    EXPECT_EQ(get_current_drive(), 0);
    char buffer[64];
    ASSERT_EQ(get_current_directory(1, buffer), 0);
    // The name comes back as it is on disk, though the option spelled it in lower case, and
    // without a leading backslash.
    EXPECT_STREQ(buffer, "SUB");
    EXPECT_EQ(same_file("F.TXT", "A:\\SUB\\F.TXT"), 1);
    DiskFree f;
    get_disk_free(2, &f);
    // 360K over 720 clusters makes half a K each.
    EXPECT_EQ(f.total_clusters, 720);
}

TEST_F(TempDrives, WithoutAMountForCTheWorkingDirectoryIsC) {
    file("MARK.TXT", "m");
    StartResult run = start(top, {"rudivezu", "--drive", "A:=.", "SRC", "--drive", "x"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(entry_args, (Args{"rudivezu", "SRC", "--drive", "x"})); // options end at SRC
    EXPECT_EQ(get_current_drive(), 2);
    EXPECT_EQ(same_file("C:\\MARK.TXT", "A:\\MARK.TXT"), 1);

    run = start(top, {"rudivezu"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(entry_args, Args{"rudivezu"});
}

TEST_F(TempDrives, BadOptionsEndTheRunWithStatus2BeforeTheEntry) {
    dir("d");
    file("plain", "p");
    // The two long capacities overflow at different steps: twenty nines exceed 64 bits as a
    // number, while sixteen nines fit and overflow only when multiplied for M.
    struct Case {
        Args args;
        const char* named; // the option that the one line names
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-drive", "A:=d"}, nullptr}, // not an option: the old command line
        {{"--drive"}, "--drive"},
        {{"--drive", "F:=d"}, "--drive"},
        {{"--drive", "A:d"}, "--drive"},
        {{"--drive", "A:=missing"}, "--drive"},
        {{"--drive", "A:=plain"}, "--drive"},
        {{"--drive", "A:=d", "--drive", "a:=d"}, "--drive"},
        {{"--capacity", "C:=360X"}, "--capacity"},
        {{"--capacity", "C:=K"}, "--capacity"},
        {{"--capacity", "C:=0"}, "--capacity"},
        {{"--capacity", "C:=99999999999999999999M"}, "--capacity"},
        {{"--capacity", "C:=9999999999999999M"}, "--capacity"},
        {{"--capacity", "B:=360K"}, "--capacity"}, // B: is not mounted
        {{"--capacity", "360K"}, "--capacity"},
        {{"--current", "B:"}, "--current"},
        {{"--current", "Q:"}, "--current"},
        {{"--current", "C:\\"}, "--current"},
        {{"--chdir", "C:\\NOPE"}, "--chdir"},
        {{"--chdir", "\\d"}, "--chdir"},
        {{"--chdir", "B:\\"}, "--chdir"},
        {{"--drive", "A:=two\nlines"}, "--drive"}, // still one line
        {{"--chdir", "C:\\x\r\ny"}, "--chdir"},
    };
    for (const Case& c : cases) {
        Args args = {"rudivezu"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1]);
        // Mounts outlive a run, and a case may mount A: before it fails; left in place, they would
        // change what later cases meet.
        unmount_all_drives();
        StartResult run = start(top, args);
        if (!c.named) {
            EXPECT_EQ(run.status, 7);
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(entry_ran);
        // 10 is the length of "rudivezu: ", so for "--drive" the first 17 characters are compared.
        EXPECT_EQ(
            run.err.compare(0, 10 + std::strlen(c.named), std::string("rudivezu: ") + c.named), 0)
            << run.err;
        // The first newline must be the last character. Empty text would pass as well, since npos
        // equals 0 - 1 in size_t, so this relies on the prefix check above.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err; // one line
        EXPECT_EQ(run.out, "");
    }
    // The counterpart of the C:\NOPE case: with no mount given for C:, it is top, where d was
    // made.
    EXPECT_EQ(start(top, {"rudivezu", "--chdir", "C:\\d"}).status, 7); // which does exist
}

TEST_F(TempDrives, HelpAndVersionGoToStandardOutput) {
    // The option after --version is bad, yet the status is 0: the run ends before reaching it.
    StartResult run = start(top, {"rudivezu", "--version", "--bogus"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "rudivezu " RUDIVEZU_VERSION "\n");
    EXPECT_FALSE(entry_ran);
    run = start(top, {"rudivezu", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.compare(0, 16, "Usage: rudivezu "), 0) << run.out;
    EXPECT_NE(run.out.find("--capacity X:=SIZE"), std::string::npos);
    // Measures each line without its newline; text after the last newline would not be measured.
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 79u) << run.out.substr(at, end - at); // fits an 80-column terminal
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(entry_ran);
}
