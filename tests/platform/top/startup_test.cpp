// The platform's start-up: options that set up the drives, the old command line handed to the
// entry, and bad options ending the run with status 2 before the entry runs.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/host_tree.h"
#include "platform/process.h"
#include "platform/startup.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> entry_args;
bool entry_ran = false;

int record_entry(int argc, char** argv) {
    entry_ran = true;
    entry_args.assign(argv, argv + argc);
    return argv[argc] == nullptr ? 7 : 99;
}

struct StartResult {
    int status = -1;
    std::string out, err;
};

// Runs the start-up on ARGS (program name first) with the working directory at the fixture's top.
StartResult start(const std::string& top, std::vector<std::string> args) {
    throw_on_exit();
    entry_ran = false;
    entry_args.clear();
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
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
    capture_stdout(nullptr);
    EXPECT_EQ(::chdir(before), 0);
    std::free(before);
    return run;
}

using Args = std::vector<std::string>;

} // namespace

TEST_F(HostTree, OptionsSetUpTheDrivesAndTheRestGoesToTheEntry) {
    dir("src/SUB");
    dir("dst");
    file("src/SUB/F.TXT", "f");
    StartResult run =
        start(top, {"rudivezu", "--drive", "A:=src", "--drive", "b:=" + host("dst"), "--capacity",
                    "B:=360K", "--current", "a:", "--chdir", "A:\\sub", "--", "--drive", "B:"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entry_args, (Args{"rudivezu", "--drive", "B:"}));
    EXPECT_EQ(get_current_drive(), 0);
    char buffer[64];
    ASSERT_EQ(get_current_directory(1, buffer), 0);
    EXPECT_STREQ(buffer, "SUB");
    EXPECT_EQ(same_file("F.TXT", "A:\\SUB\\F.TXT"), 1);
    DiskFree f;
    get_disk_free(2, &f);
    EXPECT_EQ(f.total_clusters, 720);
}

TEST_F(HostTree, WithoutAMountForCTheWorkingDirectoryIsC) {
    file("MARK.TXT", "m");
    StartResult run = start(top, {"rudivezu", "--drive", "A:=.", "SRC"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(entry_args, (Args{"rudivezu", "SRC"}));
    EXPECT_EQ(get_current_drive(), 2);
    EXPECT_EQ(same_file("C:\\MARK.TXT", "A:\\MARK.TXT"), 1);

    run = start(top, {"rudivezu"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(entry_args, Args{"rudivezu"});
}

// An option is an option wherever it stands, until "--"; the rest, in its order, is the old
// command line. The fault was an option after the source taken as the destination.
TEST_F(HostTree, OptionsStandAnywhereUntilDoubleDash) {
    dir("src");
    dir("dst");
    StartResult run = start(top, {"rudivezu", "A:*.*", "--drive", "A:=src", "+B", "--current",
                                  "a:", "B:", "--drive", "B:=dst", "--", "--drive", "-h", "-?"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(entry_args, (Args{"rudivezu", "A:*.*", "+B", "B:", "--drive", "-h", "-?"}));
    EXPECT_EQ(get_current_drive(), 0);
    char buffer[64];
    EXPECT_EQ(get_current_directory(2, buffer), 0); // B: is mounted

    // A single '-' makes no option, nor does a drive letter before it.
    unmount_all_drives();
    run = start(top,
                {"rudivezu", "A:-FOO.TXT", "-H", "-", "-drive", "-hh", "-?x", "--drive", "A:=src"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(entry_args, (Args{"rudivezu", "A:-FOO.TXT", "-H", "-", "-drive", "-hh", "-?x"}));

    // After the source, a bad option is still refused before the entry runs.
    unmount_all_drives();
    run = start(top, {"rudivezu", "--drive", "A:=src", "A:*.*", "--drive", "B:=missing"});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(entry_ran);
    EXPECT_EQ(run.err.compare(0, 18, "rudivezu: --drive:"), 0) << run.err;
    unmount_all_drives();
    run = start(top, {"rudivezu", "A:*.*", "B:", "--bogus"});
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(entry_ran);
    EXPECT_EQ(run.err, "rudivezu: --bogus: unknown option (try --help)\n");
}

TEST_F(HostTree, HAndQuestionMarkAreHelpAnywhere) {
    for (const char* help : {"-h", "-?", "--help"}) {
        SCOPED_TRACE(help);
        unmount_all_drives();
        StartResult run = start(top, {"rudivezu", "A:*.*", "B:", help, "--bogus"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.compare(0, 16, "Usage: rudivezu "), 0) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(entry_ran);
    }
}

// Started with descriptors 0, 1 or 2 closed, the run has each of them on /dev/null before it
// opens anything, so that no drive's image or file becomes standard output or standard error.
// In a child: the entry answers with a bit for each closed descriptor that is not /dev/null, and
// 8 when a file opened then lands on 0, 1 or 2.
namespace {
int closed_mask = 0;
dev_t null_device = 0;
std::string plain_path;

int check_descriptors(int, char**) {
    int status = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if ((closed_mask & (1 << fd)) &&
            (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != null_device))
            status |= 1 << fd;
    }
    if (::open(plain_path.c_str(), O_RDONLY) < 3) status |= 8;
    return status;
}
} // namespace

TEST_F(HostTree, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    file("plain", "p");
    plain_path = host("plain");
    struct stat null_stat {};
    ASSERT_EQ(::stat("/dev/null", &null_stat), 0);
    null_device = null_stat.st_rdev;
    for (int mask : {1, 2, 4, 3, 6, 7}) {
        SCOPED_TRACE(mask);
        closed_mask = mask;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            set_exit_hook(nullptr);
            capture_stdout(nullptr);
            for (int fd = 0; fd <= 2; ++fd)
                if (mask & (1 << fd)) ::close(fd);
            char name[] = "rudivezu", source[] = "X";
            char* argv[] = {name, source, nullptr};
            platform_main(2, argv, check_descriptors);
            ::_exit(99);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST_F(HostTree, BadOptionsEndTheRunWithStatus2BeforeTheEntry) {
    dir("d");
    file("plain", "p");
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
        {{"--partition", "C:=0"}, "--partition"},
        {{"--partition", "C:=1000"}, "--partition"},
        {{"--partition", "C:=x"}, "--partition"},
        {{"--partition", "C:"}, "--partition"},
        {{"--partition", "B:=1"}, "--partition"},                        // B: is not mounted
        {{"--drive", "A:=d", "--partition", "A:=1"}, "--partition"},     // a folder
        {{"--partition", "A:=2", "--drive", "A:=plain"}, "--partition"}, // no such partition
        {{"--partitioned", "C:=1"}, "--partitioned"},
        {{"--partitioned", "B:"}, "--partitioned"},
        {{"--drive", "B:=new.img", "--media-size", "B:=1M", "--partitioned", "B:"}, "--media-size"},
        {{"--drive", "B:=new.img", "--media-size", "B:=2049M", "--partitioned", "B:"},
         "--media-size"},
    };
    for (const Case& c : cases) {
        Args args = {"rudivezu"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args[1]);
        unmount_all_drives();
        StartResult run = start(top, args);
        if (!c.named) {
            EXPECT_EQ(run.status, 7);
            continue;
        }
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(entry_ran);
        EXPECT_EQ(
            run.err.compare(0, 10 + std::strlen(c.named), std::string("rudivezu: ") + c.named), 0)
            << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err; // one line
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(start(top, {"rudivezu", "--chdir", "C:\\d"}).status, 7); // which does exist
}

TEST_F(HostTree, HelpAndVersionGoToStandardOutput) {
    StartResult run = start(top, {"rudivezu", "--version", "--bogus"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "rudivezu " RUDIVEZU_VERSION "\n");
    EXPECT_FALSE(entry_ran);
    run = start(top, {"rudivezu", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.compare(0, 16, "Usage: rudivezu "), 0) << run.out;
    EXPECT_NE(run.out.find("--capacity X:=SIZE"), std::string::npos);
    for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1)
        EXPECT_LE(end - at, 79u) << run.out.substr(at, end - at); // fits an 80-column terminal
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(entry_ran);
}
