// The BIOS keyboard services: the two read functions, the enhanced-keyboard byte, the key script
// and its end, the input-status call acting on a pending signal, and a read with no terminal.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/input/waits.h"
#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"

#include "platform/io/exit_path.h"
#include "platform/screen/terminal.h"
#include "support/key_script.h"
#include "support/test_support.h"

namespace {
uint16_t read_one(uint8_t function, uint16_t word) {
    keyboard_script(&word, 1);
    const uint16_t got = bios_read_key(function);
    keyboard_script_clear();
    return got;
}

// A read that must end the run: its exit status (-1 when it returned) and what it wrote on
// standard error.
int status_of_read(std::string* message) {
    throw_on_exit();
    testing::internal::CaptureStderr();
    int status = -1;
    try {
        bios_read_key(0x10);
    } catch (const ProgramExit& e) {
        status = e.status;
    }
    *message = testing::internal::GetCapturedStderr();
    return status;
}

TEST(Keyboard, EnhancedFunctionPassesWordsAsDecoded) {
    for (uint16_t word : {0x48E0, 0xE00D, 0x8500, 0x8DE0, 0x0100, 0x00E0, 0x1E61}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(read_one(0x10, word), word);
    }
}

TEST(Keyboard, OldFunctionReportsAsTheOldBiosDid) {
    struct {
        uint16_t word, old;
    } const cases[] = {
        {0x48E0, 0x4800}, // grey Up loses its 0xE0
        {0x53E0, 0x5300}, // grey Del
        {0x73E0, 0x7300}, // Ctrl+grey Left
        {0xE00D, 0x1C0D}, // keypad Enter gets the Enter key's scan code
        {0xE02F, 0x352F}, // keypad slash
        {0x1E61, 0x1E61}, // a letter
        {0x2D00, 0x2D00}, // Alt+X
        {0x00E0, 0x00E0}, // character 0xE0 entered with Alt and keypad digits
        {0x0300, 0x0300}, // Ctrl+2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(read_one(0x00, c.word), c.old);
    }
}

TEST(Keyboard, OldFunctionSkipsKeysItCannotReport) {
    // F11, Ctrl+Up, Alt+Esc, Alt+Enter, Alt+Tab, keypad 5: none reach the old function.
    const uint16_t words[] = {0x8500, 0x8DE0, 0x0100, 0x1C00, 0xA500, 0x4C00, 0x3B00};
    keyboard_script(words, sizeof words / sizeof words[0]);
    EXPECT_EQ(bios_read_key(0x00), 0x3B00);
    keyboard_script_clear();
}

TEST(Keyboard, EnhancedKeyboardIsAlwaysPresent) {
    EXPECT_EQ(bios_data_byte(0x0040, 0x0096) & 0x10, 0x10);
    EXPECT_EQ(bios_data_byte(0x0040, 0x0017), 0);
}

TEST(Keyboard, ScriptThatRunsOutEndsTheRun) {
    const uint16_t words[] = {0x1C0D};
    keyboard_script(words, 1);
    EXPECT_EQ(bios_read_key(0x10), 0x1C0D);
    std::string message;
    const int status = status_of_read(&message);
    keyboard_script_clear();
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find('\n'), message.size() - 1); // one line
}

int caught_signal = 0;
void note_signal(int sig) {
    caught_signal = sig;
}

TEST(Keyboard, InputStatusActsOnAPendingSignal) {
    struct sigaction action {
    }, old_action{};
    action.sa_handler = note_signal;
    sigaction(SIGTERM, &action, &old_action);
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old_mask);

    dos_check_input_status(); // nothing pending: nothing happens
    EXPECT_EQ(caught_signal, 0);
    raise(SIGTERM);
    EXPECT_EQ(caught_signal, 0);
    dos_check_input_status();
    EXPECT_EQ(caught_signal, SIGTERM);

    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGTERM), 1); // the mask is as it was
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGTERM, &old_action, nullptr);
}

TEST(Keyboard, ReadsTheTerminalUntilItIsClosed) {
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    terminal_attach(keys[0], TerminalGeometry{25, 80, true});
    const std::string typed = "\x1b[A\x1b[24~\x1bOP";
    ASSERT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_EQ(bios_read_key(0x10), 0x48E0);
    EXPECT_EQ(bios_read_key(0x00), 0x3B00); // F12 skipped by the old function
    close(keys[1]);

    std::string message;
    const int status = status_of_read(&message);
    terminal_attach(-1, TerminalGeometry{25, 80, true});
    close(keys[0]);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
}

// A terminal has no Ctrl+Break key: Ctrl+\ is the break at every key wait, and at the "Hit any
// key" waits Ctrl+C is one too, as the old system's wait checked for it. A break ends the run
// with a line feed and status 130; at the menu's read (the BIOS read, then the input-status call)
// Ctrl+C is character 3.
TEST(Keyboard, BreakKeysAtKeyWaits) {
    struct Case {
        const char* what;
        const char* typed;
        bool hit_any_key;
        int status; // -1: the wait returned
        uint16_t word;
    };
    const Case cases[] = {
        {"Ctrl+\\ at a Hit any key wait", "\x1c", true, 130, 0},
        {"Ctrl+C at a Hit any key wait", "\x03", true, 130, 0},
        {"Ctrl+\\ at the menu's read", "\x1c", false, 130, 0},
        {"Ctrl+C at the menu's read", "\x03", false, -1, 0x2E03},
        {"another key at a Hit any key wait", "x", true, -1, 0},
    };
    throw_on_exit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int keys[2];
        ASSERT_EQ(pipe(keys), 0);
        terminal_attach(keys[0], TerminalGeometry{25, 80, true});
        ASSERT_EQ(write(keys[1], c.typed, 1), 1);
        std::string out;
        capture_stdout(&out);
        int status = -1;
        uint16_t word = 0;
        try {
            if (c.hit_any_key) {
                wait_key();
            } else {
                word = bios_read_key(0x10);
                dos_check_input_status();
            }
        } catch (const ProgramExit& e) {
            status = e.status;
        }
        capture_stdout(nullptr);
        terminal_attach(-1, TerminalGeometry{25, 80, true});
        close(keys[0]);
        close(keys[1]);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(out, status == 130 ? "\n" : "");
    }
}

TEST(Keyboard, NoTerminalEndsTheRunInsteadOfWaiting) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new session has no controlling terminal.
        setsid();
        dup2(err[1], 2);
        close(err[0]);
        set_exit_hook(nullptr);
        keyboard_script_clear();
        bios_read_key(0x10);
        _exit(99); // not reached: the read must end the run
    }
    close(err[1]);
    std::string message;
    char buffer[256];
    ssize_t got;
    while ((got = read(err[0], buffer, sizeof buffer)) > 0)
        message.append(buffer, got);
    close(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(message.find("no terminal"), std::string::npos) << message;
}
// A resize that lands between the last frame and the wait for a key (here: pending when the
// wait begins) is drawn while the key is awaited, not only after the next key.
TEST(Keyboard, AResizeAsTheWaitBeginsIsDrawnDuringIt) {
    int master = -1, slave = -1;
    ASSERT_TRUE(open_pty(&master, &slave));
    console_reset();
    terminal_attach(slave, TerminalGeometry{25, 80, true});
    static unsigned char under[80 * 25 * 2];
    save_screen_cells(1, 1, 80, 25, under);
    terminal_present(); // the first frame, whole; the wait itself has nothing new to send
    auto take = [master](std::string* seen, int ms) {
        pollfd p{master, POLLIN, 0};
        char buf[8192];
        while (poll(&p, 1, ms) == 1) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            seen->append(buf, static_cast<size_t>(n));
            ms = 0;
        }
    };
    std::string first;
    take(&first, 0);

    sigset_t winch, old_mask;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, &old_mask);
    raise(SIGWINCH);
    std::atomic<bool> redrawn{false};
    std::thread typist([&] {
        // Types the key once the view is drawn again, or at the deadline.
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.find("\x1b[2J") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            take(&seen, 50);
        redrawn = seen.find("\x1b[2J") != std::string::npos;
        EXPECT_EQ(1, write(master, "x", 1));
    });
    const uint16_t word = bios_read_key(0x10);
    typist.join();
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    restore_screen_cells(1, 1, 80, 25, under);
    console_reset();
    terminal_attach(-1, TerminalGeometry{25, 80, true});
    close(slave);
    close(master);
    EXPECT_EQ(0x2D78, word);
    EXPECT_TRUE(redrawn);
}
} // namespace
