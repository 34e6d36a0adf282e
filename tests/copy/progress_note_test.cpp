// The percentage of a long copy, drawn with the note on a pseudo-terminal that is also standard
// output: due only once its time has come, with the size that a stream gives, also one inside a
// disk image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "copy/progress_note.h"
#include "platform/disk.h"
#include "platform/disk/fat_format.h"
#include "platform/drives.h"
#include "platform/screen/note_fixture.h"

// The percentage: due only once its time has come, of the bytes handed out so far; nothing for a
// source without a size; nothing at all when the note cannot be shown.
TEST_F(Note, ProgressShowsTheShareReadOnceDue) {
    static const unsigned char buffer[1000] = {};

    ProgressNote note;
    TermModel m = shown_after([&] {
        write_stdout("\ncopy from A:X to B:X");
        note = progress_note_begin(1000);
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
        unsized = progress_note_begin(-1);
        unsized.next_ms = 1;
        progress_note_step(&unsized, buffer, buffer + 250);
    });
    EXPECT_EQ(0, unsized.next_ms) << "off for the file once its size is found unknown";
    on_pty([&] { redirected = progress_note_begin(1000); }, pipe_fds[1]);
    EXPECT_EQ(0, redirected.next_ms);
    m.feed(drain());
    EXPECT_EQ("copy from A:X to B:X 50%", m.line());
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

// A stream inside a disk image gives its size as a host file's does.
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
    ASSERT_EQ(1000, in.size);

    static const unsigned char buffer[1000] = {};
    TermModel m = shown_after([&] {
        write_stdout("\ncopy from A:\\BIG.BIN to B:\\BIG.BIN");
        ProgressNote note = progress_note_begin(in.size);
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
