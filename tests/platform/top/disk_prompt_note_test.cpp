// The new-disk prompt's note on a pseudo-terminal: after the prompt when standard output is the
// terminal, on a line of its own when it goes elsewhere, with the disk changer's keys when a drive
// holds a series.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/changer.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/screen/note_fixture.h"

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
