// The transient note on a pseudo-terminal that is also standard output: shown right of the
// cursor, replaced and erased so that the terminal ends showing exactly what it shows without the
// note, never where it could not be taken back, and gone after the restore and an ending signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/changer.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/disk/fat_format.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/terminal_note.h"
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
        stdout_treat_as_terminal(1);
        saved_stdout = dup(1);
        on_pty([] { write_stdout("\n"); }); // a fresh line, whatever the last test left
        drain();
    }
    void TearDown() override {
        terminal_note_clear();
        console_reset();
        terminal_attach(-1, TerminalGeometry{25, 80, true});
        stdout_treat_as_terminal(-1);
        close(saved_stdout);
        close(slave);
        close(master);
    }
    // Runs f with the pty as standard output; gtest's own output stays where it was.
    template <class F> void on_pty(F f, int out = -1) {
        std::fflush(stdout);
        dup2(out >= 0 ? out : slave, 1);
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

// The note sits right of the cursor, which stays put; a shorter note leaves nothing of a longer
// one; whatever follows, the terminal ends as it would have without any note.
TEST_F(Note, ShownRightOfTheCursorAndGoneBeforeWhatFollows) {
    for (const char* next : {" done", "\nError writing B:BIG.BIN", "\nError closing source file"}) {
        SCOPED_TRACE(next);
        const TermModel plain = shown_after([&] {
            write_stdout("\ncopy from A:BIG.BIN to B:BIG.BIN");
            write_stdout("%s", next);
        });
        TermModel noted;
        on_pty([] { write_stdout("\n"); });
        drain();
        on_pty([] {
            write_stdout("\ncopy from A:BIG.BIN to B:BIG.BIN");
            terminal_note_show(" 100%");
        });
        noted.feed(drain());
        EXPECT_EQ("copy from A:BIG.BIN to B:BIG.BIN 100%", noted.line());
        EXPECT_EQ(32, noted.x);
        on_pty([] {
            terminal_note_show(" 7%");
            terminal_note_show(" 7%"); // the same note again sends nothing
        });
        noted.feed(drain());
        EXPECT_EQ("copy from A:BIG.BIN to B:BIG.BIN 7%", noted.line());
        EXPECT_EQ(32, noted.x);
        on_pty([&] { write_stdout("%s", next); });
        noted.feed(drain());
        EXPECT_TRUE(plain == noted);
    }
}

// A note is shown only where it can be taken back exactly: on the run's own terminal as standard
// output, no window open, printable, and short of the last column (a note that wrapped, or one
// written while the terminal's wrap is pending at the margin, would leave the cursor elsewhere).
TEST_F(Note, NotShownWhereItCouldNotBeTakenBack) {
    struct Case {
        const char* what;
        int line_length; // of the line standard output leaves the cursor on
        const char* note;
        bool shown;
    };
    const Case cases[] = {
        {"fits, one column to spare", 75, " 42%", true},
        {"would reach the last column", 76, " 42%", false},
        {"the wrap is pending at the margin", 80, " 4%", false},
        {"on the wrapped line's start", 81, " 42%", true},
        {"a control character", 10, " 4\t%", false},
        {"empty", 10, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string line(static_cast<size_t>(c.line_length), 'x');
        const TermModel plain = shown_after([&] { write_stdout("\n%s", line.c_str()); });
        const TermModel m = shown_after([&] {
            write_stdout("\n%s", line.c_str());
            terminal_note_show(c.note);
        });
        EXPECT_EQ(plain.line() + (c.shown ? c.note : ""), m.line());
        EXPECT_EQ(plain.x, m.x);
        EXPECT_EQ(plain.wrap_pending, m.wrap_pending);
        on_pty([] { terminal_note_clear(); });
        drain();
    }

    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    on_pty([] { terminal_note_show(" 1%"); }, pipe_fds[1]); // standard output redirected
    EXPECT_EQ("", drain());
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    static unsigned char under[80 * 25 * 2];
    save_screen_cells(1, 1, 80, 25, under); // a window is open
    on_pty([] { terminal_note_show(" 1%"); });
    EXPECT_EQ("", drain());
    restore_screen_cells(1, 1, 80, 25, under);
}

// With standard output elsewhere the note takes a line of its own: from the first column, cut
// short of the last, replaced and erased so that the terminal ends as it was; and it is never
// shown on the terminal that standard output is.
TEST_F(Note, TheNoteLineStandsAloneWhenStandardOutputGoesElsewhere) {
    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    TermModel m;
    const std::string long_text(100, 'w');
    on_pty([&] { terminal_note_line(long_text.c_str()); }, pipe_fds[1]);
    m.feed(drain());
    EXPECT_EQ(long_text.substr(0, 79), m.line());
    EXPECT_EQ(0, m.x);
    on_pty([] { terminal_note_line("short"); }, pipe_fds[1]);
    m.feed(drain());
    EXPECT_EQ("short", m.line());
    on_pty([] { terminal_note_clear(); }, pipe_fds[1]);
    m.feed(drain());
    EXPECT_TRUE(TermModel() == m);
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    on_pty([] { terminal_note_line("on standard output"); });
    EXPECT_EQ("", drain());
}

// The new-disk prompt's key wait shows the keys that act there: after the prompt when standard
// output is the terminal, the changer's hint cut short rather than the break key left out; on a
// line that names the drive when standard output goes elsewhere. Either is gone once the key is
// read.
TEST_F(Note, TheNewDiskPromptShowsItsKeysWhileItWaits) {
    // The key is typed once the terminal shows `shown`, so that it is read by the wait.
    auto wait_for_disk = [&](const std::string& shown, int out) {
        std::string seen;
        std::thread typist([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            char buf[4096];
            pollfd p{master, POLLIN, 0};
            while (seen.find(shown) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                if (poll(&p, 1, 50) != 1) continue;
                const ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) seen.append(buf, static_cast<size_t>(n));
            }
            EXPECT_EQ(1, write(master, "x", 1));
        });
        on_pty([] { wait_key_for_new_disk(2); }, out);
        typist.join();
        return seen + drain();
    };
    const std::string prompt = "\nHit any key when ready.";
    const TermModel plain = shown_after([&] { write_stdout("%s", prompt.c_str()); });

    on_pty([] { write_stdout("\n"); });
    drain();
    on_pty([&] { write_stdout("%s", prompt.c_str()); });
    std::string sent = drain();
    sent += wait_for_disk("  [Ctrl+\\ ends]", -1);
    TermModel m;
    m.feed(sent);
    EXPECT_NE(sent.find("Hit any key when ready.  [Ctrl+\\ ends]\x1b[K"), std::string::npos)
        << sent;
    EXPECT_TRUE(plain == m);

    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    on_pty([] { write_stdout("\n"); });
    drain();
    const std::string line = "\rWaiting for a new disk in B:  [Ctrl+\\ ends]";
    sent = wait_for_disk(line, pipe_fds[1]);
    TermModel redirected;
    redirected.feed(sent);
    EXPECT_NE(sent.find(line), std::string::npos) << sent;
    EXPECT_TRUE(TermModel() == redirected);
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    // A series: the changer's hint before the break key, cut short where the line has no room.
    const std::string dir = ::testing::TempDir() + "rudivezu-note-" + std::to_string(getpid());
    const std::string next = dir + "/A-MEDIUM-WITH-A-NAME-THAT-GOES-ON";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    ASSERT_EQ(0, mkdir((dir + "/FIRST").c_str(), 0700));
    ASSERT_EQ(0, mkdir(next.c_str(), 0700));
    std::string error;
    ASSERT_TRUE(changer_set_series(2, dir + "/FIRST," + next, &error)) << error;
    ASSERT_TRUE(changer_load_first(&error)) << error;
    on_pty([&] { write_stdout("\n%s", prompt.c_str()); });
    sent = drain();
    const std::string cut = "  [Ctrl+F4 next disk: B: A-MEDIUM-WITH-...; Ctrl+\\ ends]";
    sent += wait_for_disk(cut, -1);
    EXPECT_NE(sent.find("Hit any key when ready." + cut + "\x1b[K"), std::string::npos) << sent;
    EXPECT_EQ(79u, std::string("Hit any key when ready.").size() + cut.size()); // to the margin
    changer_reset();
    unmount_all_drives();
    rmdir(next.c_str());
    rmdir((dir + "/FIRST").c_str());
    rmdir(dir.c_str());
}

// The terminal restore (every way out) erases a shown note once; an ending signal runs it too, so
// the shell's prompt does not land after a stale percentage.
TEST_F(Note, TheRestoreAndAnEndingSignalEraseIt) {
    TermModel m = shown_after([] {
        write_stdout("\ncopy from A:X to B:X");
        terminal_note_show(" 42%");
        terminal_restore();
        terminal_restore();
        terminal_note_clear();
    });
    EXPECT_EQ("copy from A:X to B:X", m.line());
    EXPECT_EQ(20, m.x);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(slave, 1);
        write_stdout("\ncopy from A:X to B:X");
        terminal_note_show(" 42%");
        raise(SIGTERM);
        _exit(99); // not reached
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGTERM, WTERMSIG(status));
    TermModel after;
    after.feed(drain());
    EXPECT_EQ("copy from A:X to B:X", after.line());
    EXPECT_EQ(20, after.x);
}

// The percentage: due only once its time has come, of the bytes handed out so far; nothing for a
// source without a size; nothing at all when the note cannot be shown.
TEST_F(Note, ProgressShowsTheShareReadOnceDue) {
    std::string name = ::testing::TempDir() + "rudivezu-note-XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const std::string data(1000, 'x');
    ASSERT_EQ(1000, write(fd, data.data(), data.size()));
    static const unsigned char buffer[1000] = {};

    ProgressNote note;
    TermModel m = shown_after([&] {
        write_stdout("\ncopy from A:X to B:X");
        note = progress_note_begin(path.data(), fd);
        progress_note_step(&note, buffer, nullptr); // the first refill, nothing read yet
        progress_note_step(&note, buffer, buffer + 250);
    });
    EXPECT_EQ("copy from A:X to B:X", m.line()) << "shown before its time";
    EXPECT_EQ(250, note.done);
    ASSERT_GT(note.next_ms, 0);
    note.next_ms = monotonic_ms() - 1; // its time has come
    on_pty([&] { progress_note_step(&note, buffer, buffer + 250); });
    m.feed(drain());
    EXPECT_EQ("copy from A:X to B:X 50%", m.line());
    EXPECT_GT(note.next_ms, monotonic_ms()) << "drawn again at once";

    int pipe_fds[2];
    ASSERT_EQ(0, pipe(pipe_fds));
    ProgressNote unsized, redirected;
    on_pty([&] {
        unsized = progress_note_begin(nullptr, pipe_fds[0]);
        unsized.next_ms = 1;
        progress_note_step(&unsized, buffer, buffer + 250);
    });
    EXPECT_EQ(0, unsized.next_ms) << "off for the file once its size is found unknown";
    on_pty([&] { redirected = progress_note_begin(path.data(), fd); }, pipe_fds[1]);
    EXPECT_EQ(0, redirected.next_ms);
    m.feed(drain());
    EXPECT_EQ("copy from A:X to B:X 50%", m.line());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(fd);
    unlink(path.data());
}

// A stream inside a disk image has no host descriptor to ask: its size comes from the drive.
TEST_F(Note, ASourceInsideADiskImageTakesItsSizeFromItsDrive) {
    const std::string image =
        ::testing::TempDir() + "rudivezu-note-" + std::to_string(getpid()) + ".img";
    std::string error;
    ASSERT_TRUE(fat_format_image(image, 1474560, &error)) << error;
    ASSERT_TRUE(mount_drive(1, image, &error)) << error;
    Stream out = open_stream("A:\\BIG.BIN", "w+b");
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(1, write_byte(&out, 'x'));
    ASSERT_EQ(0, close_stream(&out));
    Stream in = open_stream("A:\\BIG.BIN", "rb");
    ASSERT_TRUE(stream_is_open(&in));
    ASSERT_EQ(-1, in.fd); // no host descriptor

    static const unsigned char buffer[1000] = {};
    TermModel m = shown_after([&] {
        write_stdout("\ncopy from A:\\BIG.BIN to B:\\BIG.BIN");
        ProgressNote note = progress_note_begin("A:\\BIG.BIN", in.fd);
        note.next_ms = 1;
        progress_note_step(&note, buffer, buffer + 750);
    });
    EXPECT_EQ("copy from A:\\BIG.BIN to B:\\BIG.BIN 75%", m.line());
    close_stream(&in);
    unmount_all_drives();
    unlink(image.c_str());
}

TEST(ProgressNoteText, RoundsDownAndStopsAtAHundred) {
    struct Case {
        int64_t done, total;
        const char* text;
    };
    const Case cases[] = {
        {0, 1000, " 0%"},
        {999, 1000, " 99%"},
        {1000, 1000, " 100%"},
        {5000, 1000, " 100%"},
        {2147483646, 2147483647, " 99%"},
        {5, 0, " 100%"},
    };
    for (const Case& c : cases) {
        char text[16];
        progress_note_text(c.done, c.total, text, sizeof text);
        EXPECT_STREQ(c.text, text) << c.done << " of " << c.total;
    }
}
