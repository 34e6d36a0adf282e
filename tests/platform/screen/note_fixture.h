// The note's tests on a pseudo-terminal that is also standard output: a model of what the
// terminal shows after the bytes it was sent, and a fixture that runs code with the pty as
// standard output and reads back what it sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"
#include "platform/screen/terminal_note.h"
#include "support/test_support.h"

namespace {

// What an xterm-like terminal of 80 x 25 shows after the bytes the pty's master read: printable
// characters with autowrap and its pending wrap in the last column, CR, LF, BS, bell and EL.
struct TermModel {
    std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
    int x = 0, y = 0;
    bool wrap_pending = false;

    void line_feed() {
        if (y < 24) {
            ++y;
        } else {
            rows.erase(rows.begin());
            rows.push_back(std::string(80, ' '));
        }
    }
    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b') {
                ASSERT_EQ(0, bytes.compare(i, 3, "\x1b[K")) << "unexpected sequence";
                rows[y].replace(x, 80 - x, 80 - x, ' ');
                wrap_pending = false;
                i += 2;
            } else if (c == '\r') {
                x = 0;
                wrap_pending = false;
            } else if (c == '\n') {
                line_feed();
                wrap_pending = false;
            } else if (c == '\b') {
                if (x > 0) --x; // from a pending wrap too, as xterm does
                wrap_pending = false;
            } else if (c != '\a') {
                if (wrap_pending) {
                    x = 0;
                    line_feed();
                    wrap_pending = false;
                }
                rows[y][x] = c;
                if (x == 79) {
                    wrap_pending = true;
                } else {
                    ++x;
                }
            }
        }
    }
    std::string line() const { return rows[y].substr(0, rows[y].find_last_not_of(' ') + 1); }
    bool operator==(const TermModel& o) const {
        return rows == o.rows && x == o.x && y == o.y && wrap_pending == o.wrap_pending;
    }
};

class Note : public ::testing::Test {
  protected:
    int master = -1, slave = -1, saved_stdout = -1;
    void SetUp() override {
        console_reset();
        ASSERT_TRUE(open_pty(&master, &slave));
        terminal_attach(slave, TerminalGeometry{25, 80, true});
        capture_stdout(nullptr);
        saved_stdout = dup(1);
        on_pty([] { write_stdout("\n"); }); // a fresh line, whatever the last test left
        drain();
    }
    void TearDown() override {
        terminal_note_clear();
        console_reset();
        terminal_attach(-1, TerminalGeometry{25, 80, true});
        stdout_attach(1);
        close(saved_stdout);
        close(slave);
        close(master);
    }
    // Runs f with the pty as standard output; gtest's own output stays where it was.
    template <class F> void on_pty(F f, int out = -1) {
        std::fflush(stdout);
        dup2(out >= 0 ? out : slave, 1);
        stdout_attach(1); // a terminal, or redirected to out
        f();
        dup2(saved_stdout, 1);
    }
    // Everything written to the pty so far: a marker sent after it comes back last, so a busy
    // machine that passes the bytes on late cannot cut the reading short.
    std::string drain() {
        static const std::string marker = "\x1b]rudivezu-drained\x07";
        EXPECT_EQ(static_cast<ssize_t>(marker.size()), write(slave, marker.data(), marker.size()));
        std::string got;
        char buf[4096];
        pollfd p{master, POLLIN, 0};
        while (got.size() < marker.size() ||
               got.compare(got.size() - marker.size(), marker.size(), marker) != 0) {
            if (poll(&p, 1, 10000) != 1) {
                ADD_FAILURE() << "the pty did not pass its bytes on";
                return got;
            }
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return got;
            got.append(buf, static_cast<size_t>(n));
        }
        got.resize(got.size() - marker.size());
        return got;
    }
    // What the terminal shows after f, run on a fresh line.
    template <class F> TermModel shown_after(F f) {
        on_pty([] { write_stdout("\n"); });
        drain();
        TermModel m;
        on_pty(f);
        m.feed(drain());
        return m;
    }
};

} // namespace
