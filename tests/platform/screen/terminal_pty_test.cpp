// Raw mode on a pseudo-terminal: on while the view is shown or a key read needs it, and the
// terminal's own settings back afterwards, by the view's end and by the restore alike.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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

class Pty : public ::testing::Test {
  protected:
    int master = -1, slave = -1;
    termios original{};
    void SetUp() override {
        console_reset();
        ASSERT_TRUE(open_pty(&master, &slave));
        ASSERT_EQ(0, tcgetattr(slave, &original));
        terminal_attach(slave, TerminalGeometry{25, 80, true});
    }
    void TearDown() override {
        console_reset();
        terminal_attach(-1, TerminalGeometry{25, 80, true});
        close(slave);
        close(master);
    }
    bool raw() {
        termios now{};
        tcgetattr(slave, &now);
        return (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (now.c_iflag & ICRNL) == 0;
    }
    bool as_found() {
        termios now{};
        tcgetattr(slave, &now);
        return now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
               now.c_oflag == original.c_oflag && now.c_cc[VMIN] == original.c_cc[VMIN];
    }
    std::string drain() {
        std::string got;
        char buf[8192];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 50) == 1) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
};

unsigned char under[80 * 25 * 2];

} // namespace

TEST_F(Pty, TheViewIsRawFromItsFirstFrameToItsEnd) {
    EXPECT_TRUE(as_found());
    save_screen_cells(1, 1, 80, 25, under);
    EXPECT_TRUE(as_found()); // nothing happens before the first frame
    terminal_present();
    EXPECT_TRUE(raw());
    EXPECT_NE(std::string::npos, drain().find("\x1b[?1049h"));
    ASSERT_TRUE(terminal_key_mode_begin());
    terminal_key_mode_end();
    EXPECT_TRUE(raw()); // a key read inside the view leaves it raw
    restore_screen_cells(1, 1, 80, 25, under);
    EXPECT_TRUE(as_found());
    EXPECT_NE(std::string::npos, drain().find("\x1b[?1049l"));
}

TEST_F(Pty, KeyReadsOutsideTheViewNestAndTheRestoreUndoesThem) {
    ASSERT_TRUE(terminal_key_mode_begin());
    ASSERT_TRUE(terminal_key_mode_begin());
    EXPECT_TRUE(raw());
    terminal_key_mode_end();
    EXPECT_TRUE(raw());
    terminal_key_mode_end();
    EXPECT_TRUE(as_found());
    EXPECT_EQ("", drain()); // a key read outside the view draws nothing

    ASSERT_TRUE(terminal_key_mode_begin());
    terminal_restore(); // the error path, in the middle of a read
    EXPECT_TRUE(as_found());
    terminal_restore();
    EXPECT_TRUE(as_found());
    EXPECT_EQ(original.c_cc[VERASE], terminal_erase_char());
}

// Standard output piped to a reader that went away (| head) ends the run by SIGPIPE; the
// terminal is still put back, and the shell sees the signal.
TEST_F(Pty, APipeThatClosesEndsTheRunWithTheTerminalPutBack) {
    int out[2];
    ASSERT_EQ(0, pipe(out));
    close(out[0]); // the reader is gone before the child writes
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], 1);
        capture_stdout(nullptr);
        stdout_attach(1);
        save_screen_cells(1, 1, 80, 25, under);
        terminal_present();
        write_stdout("\ncopy from A:X to B:X");
        flush_stdout();
        _exit(99); // not reached
    }
    close(out[1]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(SIGPIPE, WTERMSIG(status));
    EXPECT_TRUE(as_found());
    const std::string shown = drain();
    const size_t entered = shown.find("\x1b[?1049h");
    ASSERT_NE(std::string::npos, entered);
    EXPECT_NE(std::string::npos, shown.find("\x1b[?1049l", entered));
}

// A run started with stops ignored (by an invoker without job control) is not stopped by one.
// The child attaches its own terminal, so the driver's handlers are installed there.
TEST(PtySignals, AStopThatTheInvokerIgnoresStaysIgnored) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGTSTP, SIG_IGN);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(3);
        const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0) _exit(3);
        terminal_attach(slave, TerminalGeometry{25, 80, true});
        struct sigaction now {};
        sigaction(SIGTSTP, nullptr, &now);
        _exit(now.sa_handler == SIG_IGN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
