// Standard output's routing: to the output as it comes while no window is open; into the view at
// the shared cursor while one is (standard output being the terminal), printed again once the
// view ends or the run ends; straight to the output when redirected; a final line feed at exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/io/exit_path.h"
#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"
#include "support/test_support.h"

namespace {

class Stdout : public ::testing::Test {
  protected:
    std::string out;
    int master = -1, slave = -1; // standard output is a terminal
    void SetUp() override {
        console_reset();
        terminal_attach(-1, TerminalGeometry{25, 80, true});
        capture_stdout(&out);
        ASSERT_TRUE(open_pty(&master, &slave));
        stdout_attach(slave);
    }
    void TearDown() override {
        capture_stdout(nullptr);
        stdout_attach(1);
        close(slave);
        close(master);
        set_exit_hook(nullptr);
        console_reset();
    }
};

std::string row_text(int row, int from, int to) {
    std::string s;
    for (int x = from; x <= to; ++x)
        s += static_cast<char>(console_cell(x, row)->ch);
    return s;
}

unsigned char under_menu[80 * 25 * 2];
void open_view() {
    save_screen_cells(1, 1, 80, 25, under_menu);
}
void close_view() {
    restore_screen_cells(1, 1, 80, 25, under_menu);
}

} // namespace

TEST_F(Stdout, WithoutAViewTextGoesOutAsItComes) {
    write_stdout("\ncopy from %s to %s", "A:X.TXT", "B:X.TXT");
    EXPECT_EQ("\ncopy from A:X.TXT to B:X.TXT", out);
    EXPECT_EQ(' ', console_cell(1, 2)->ch); // the model is not written
}

TEST_F(Stdout, DuringTheViewTextGoesIntoTheModelAndIsPrintedWhenTheViewEnds) {
    open_view();
    set_console_window(10, 10, 30, 12); // a help window: standard output ignores it
    set_text_attribute(0x1F);
    clear_console_window();
    move_cursor(20, 1); // screen (29, 10)
    write_stdout("\a");
    EXPECT_EQ(1, console_bell_count());
    write_stdout("ab\nNeed %ld have %ld\a", 100L, 5L);
    EXPECT_EQ("", out);
    EXPECT_EQ("ab", row_text(10, 29, 30));
    EXPECT_EQ("Need 100 have 5", row_text(11, 1, 15)); // "\n" returns the carriage too
    EXPECT_EQ(0x1F, console_cell(29, 10)->attr);       // attributes are left as they were
    EXPECT_EQ(7, console_cell(1, 11)->attr);
    EXPECT_EQ(2, console_bell_count());

    set_console_window(1, 1, 80, 25);
    close_view();
    EXPECT_EQ("ab\nNeed 100 have 5", out); // bells aside
    write_stdout("\nafter");
    EXPECT_EQ("ab\nNeed 100 have 5\nafter", out);
}

TEST_F(Stdout, AnErrorThatEndsTheRunDuringTheViewIsStillPrinted) {
    throw_on_exit();
    open_view();
    write_stdout("\nWindow failure");
    try {
        exit_program(1);
        FAIL() << "exit_program returned";
    } catch (const ProgramExit& e) {
        EXPECT_EQ(1, e.status);
    }
    EXPECT_EQ("\nWindow failure", out);
    close_view(); // printed once only
    EXPECT_EQ("\nWindow failure", out);
}

TEST_F(Stdout, RedirectedOutputGetsTheTextAtOnceAndTheViewKeepsItsCells) {
    int redirected[2];
    ASSERT_EQ(0, pipe(redirected));
    stdout_attach(redirected[1]);
    open_view();
    write_stdout("\nDisk full\a");
    EXPECT_EQ("\nDisk full\a", out);
    EXPECT_EQ(' ', console_cell(1, 2)->ch);
    EXPECT_EQ(1, console_bell_count()); // the bell still rings on the view
    close_view();
    EXPECT_EQ("\nDisk full\a", out);
    close(redirected[0]);
    close(redirected[1]);
}

// Progress on a terminal shows as it is made; redirected, it waits for a key wait or the end.
TEST(StdoutDescriptor, ATerminalGetsTextAtOnceAFileWhenFlushed) {
    int master, slave;
    ASSERT_TRUE(open_pty(&master, &slave));
    termios raw{};
    ASSERT_EQ(0, tcgetattr(slave, &raw));
    cfmakeraw(&raw); // no carriage return added to a line feed
    ASSERT_EQ(0, tcsetattr(slave, TCSANOW, &raw));
    int p[2];
    ASSERT_EQ(0, pipe(p));
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    auto sent = [&] {
        std::string got;
        char buf[256];
        ssize_t n;
        while ((n = read(p[0], buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        return got;
    };
    // What reached the terminal so far: a marker sent after it comes back last.
    auto on_terminal_so_far = [&] {
        static const std::string marker = "\x1b]rudivezu-sent\x07";
        EXPECT_EQ(static_cast<ssize_t>(marker.size()), write(slave, marker.data(), marker.size()));
        std::string got;
        char buf[256];
        pollfd ready{master, POLLIN, 0};
        while (got.size() < marker.size() ||
               got.compare(got.size() - marker.size(), marker.size(), marker) != 0) {
            if (poll(&ready, 1, 10000) != 1) break;
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        if (got.size() >= marker.size()) got.resize(got.size() - marker.size());
        return got;
    };
    console_reset();
    capture_stdout(nullptr);
    stdout_attach(slave);
    write_stdout("\ncopy from %s to %s", "A:BIG.DAT", "B:BIG.DAT");
    const std::string on_terminal = on_terminal_so_far();
    stdout_attach(p[1]);
    write_stdout(" done\n");
    const std::string redirected = sent();
    flush_stdout();
    const std::string flushed = sent();
    stdout_attach(1);
    close(p[0]);
    close(p[1]);
    close(slave);
    close(master);
    EXPECT_EQ("\ncopy from A:BIG.DAT to B:BIG.DAT", on_terminal);
    EXPECT_EQ("", redirected);
    EXPECT_EQ(" done\n", flushed);
}

// The end of a real run, in a child whose standard output is a pipe.
static std::string run_child(void (*body)()) {
    int p[2];
    if (pipe(p) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        close(p[0]);
        close(p[1]);
        capture_stdout(nullptr);
        stdout_attach(1);
        set_exit_hook(nullptr);
        body();
        _exit(99);
    }
    close(p[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got + "|" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

TEST(StdoutAtExit, OutputEndsWithALineFeedOnlyWhenItDidNot) {
    EXPECT_EQ("\n3 Files Copied\n|0", run_child([] {
                  write_stdout("\n%d Files Copied", 3);
                  exit_program(0);
              }));
    EXPECT_EQ("done\n|1", run_child([] {
                  write_stdout("done\n");
                  exit_program(1);
              }));
    EXPECT_EQ("|0", run_child([] { exit_program(0); }));
    EXPECT_EQ("\nreturned\n|0", run_child([] { // a run that returns from main instead
                  write_stdout("\nreturned");
                  std::exit(0);
              }));
}

// The end of a real run in a child whose standard output is /dev/full: what standard error got,
// '|', and the exit status.
static std::string run_on_full(void (*body)()) {
    int err[2];
    if (pipe(err) != 0) return "pipe failed";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0) _exit(98);
        dup2(full, 1);
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        capture_stdout(nullptr);
        stdout_attach(1);
        set_exit_hook(nullptr);
        body();
        _exit(99);
    }
    close(err[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(err[0], buf, sizeof buf)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got + "|" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// Standard output that cannot be written loses its text, not the run: the end says so once on
// standard error, and a run that would end with 0 ends with 1; an error status stays as it is.
TEST(StdoutAtExit, AFailedWriteIsSaidOnceAndANormalEndBecomesStatus1) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string said = "rudivezu: write error: No space left on device\n";
    EXPECT_EQ(said + "|1", run_on_full([] {
                  write_stdout("\ncopy from A:X to B:X");
                  flush_stdout();        // fails
                  write_stdout(" done"); // and so does every later write
                  flush_stdout();
                  write_stdout("\n1 Files Copied");
                  exit_program(0);
              }));
    EXPECT_EQ(said + "|1", run_on_full([] {
                  write_stdout("\nSource Specification A:X Invalid");
                  exit_program(1);
              }));
    EXPECT_EQ(said + "|2", run_on_full([] {
                  write_stdout("\nx");
                  exit_program(2);
              }));
    EXPECT_EQ("|0", run_on_full([] { exit_program(0); })); // nothing written, nothing lost
    // A line for standard error at the end comes after standard output's end, before the report.
    EXPECT_EQ("Try it.\n" + said + "|1", run_on_full([] {
                  write_stdout("\nNo source");
                  write_stderr_line("Try it.");
                  exit_program(1);
              }));
}

// Standard error after standard output, in that order, when both go to one pipe.
TEST(StdoutAtExit, AStderrLineComesAfterTheOutputAndItsLineFeed) {
    EXPECT_EQ("\nYou must enter a source specification.\nTry it.\n|1", run_child([] {
                  dup2(1, 2);
                  write_stdout("\nYou must enter a source specification.");
                  write_stderr_line("Try it.");
                  exit_program(1);
              }));
}
