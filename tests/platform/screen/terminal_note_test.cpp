// The transient note on a pseudo-terminal that is also standard output: shown right of the
// cursor, replaced and erased so that the terminal ends showing exactly what it shows without the
// note, never where it could not be taken back, and gone after the restore and an ending signal.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "note_fixture.h"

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
