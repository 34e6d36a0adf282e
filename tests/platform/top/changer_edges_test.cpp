// The disk changer at the edges of its pattern: a link standing where the pattern names a new
// medium is never followed to make one nor changed, and numbers that outgrow the pattern's width
// name new media of their own rather than an earlier one.
#include "platform/changer.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/host_tree.h"
#include "platform/drives.h"
#include "platform/stream.h"
#include "support/changer_tree.h"

namespace {

constexpr int B = 2;

class ChangerEdges : public ChangerTree {
  protected:
    void load_pattern(const std::string& pattern) {
        std::string error;
        ASSERT_TRUE(changer_set_series(B, host(pattern), &error)) << error;
        ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
        ASSERT_TRUE(changer_load_first(&error)) << error;
    }
    void link(const std::string& target, const std::string& rel) const {
        ASSERT_EQ(::symlink(target.c_str(), host(rel).c_str()), 0);
    }
    std::string link_target(const std::string& rel) const {
        char buf[512];
        const ssize_t n = ::readlink(host(rel).c_str(), buf, sizeof buf);
        return n < 0 ? "" : std::string(buf, static_cast<size_t>(n));
    }
};

TEST_F(ChangerEdges, LinkWhereTheNextMediumWouldBeMadeIsLeftAsItIs) {
    struct {
        const char* pattern;
        const char* next;   // the second medium's name
        const char* target; // what the link at that name points to
        const char* reason; // on the hint line
    } const cases[] = {
        {"F%d", "F2", "GONE", "Ctrl+F4: B: 'F2': No such file or directory"},
        {"D%d.IMG", "D2.IMG", "GONE", "Ctrl+F4: B: 'D2.IMG': No such file or directory"},
        {"F%d", "F2", "PLAIN", "Ctrl+F4: B: 'F2' is not a folder"},
        {"D%d.IMG", "D2.IMG", "PLAIN", "Ctrl+F4: B: 'D2.IMG' is not a disk image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " -> " + c.target);
        changer_reset();
        unmount_all_drives();
        std::filesystem::remove_all(top);
        std::filesystem::create_directories(top);
        file("PLAIN", "keep");
        load_pattern(c.pattern);
        link(host(c.target), c.next);

        EXPECT_FALSE(changer_after_key(CHANGER_KEY_WORD));
        EXPECT_EQ(changer_hint(), c.reason);
        // Nothing was made through the link, and what it names is untouched.
        EXPECT_FALSE(exists("GONE"));
        EXPECT_EQ(content("PLAIN"), "keep");
        EXPECT_EQ(link_target(c.next), host(c.target));
        // The first medium stays in the drive, the link still next.
        EXPECT_TRUE(changer_after_key(0x2D78));
        EXPECT_EQ(changer_hint(), std::string("Ctrl+F4 next disk: B: ") + c.next);
    }
}

TEST_F(ChangerEdges, NumbersPastTheWidthNameMediaOfTheirOwn) {
    load_pattern("P%02d");
    file("P01/FIRST.TXT", "1");
    file("P10/TENTH.TXT", "10");
    for (int n = 2; n <= 99; ++n)
        ASSERT_TRUE(changer_after_key(CHANGER_KEY_WORD)) << n;
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: P100");
    ASSERT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_TRUE(exists("P100"));
    EXPECT_TRUE(listing("B:*.*").empty());
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: P101");
    // The earlier media that a wider number could be taken for were left as they were.
    EXPECT_EQ(content("P01/FIRST.TXT"), "1");
    EXPECT_EQ(content("P10/TENTH.TXT"), "10");
    EXPECT_FALSE(exists("P010"));
    EXPECT_FALSE(exists("P001"));
}

// A stream still open on the disk that Ctrl+F4 takes out finishes on that disk, whole, and the
// new disk gets nothing of it.
TEST_F(ChangerEdges, StreamOpenAcrossAChangeFinishesOnItsOwnDisk) {
    load_pattern("D%d.IMG");
    const std::string text(20000, 'x'); // several clusters, written before and after the change
    Stream out = open_stream("B:BIG.TXT", "w+b");
    ASSERT_TRUE(stream_is_open(&out));
    for (size_t i = 0; i < text.size() / 2; ++i)
        ASSERT_EQ(write_byte(&out, static_cast<unsigned char>(text[i])), 1);
    ASSERT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    for (size_t i = text.size() / 2; i < text.size(); ++i)
        ASSERT_EQ(write_byte(&out, static_cast<unsigned char>(text[i])), 1);
    ASSERT_EQ(close_stream(&out), 0);
    EXPECT_TRUE(listing("B:*.*").empty());

    std::string error;
    ASSERT_TRUE(mount_drive(4, host("D1.IMG"), &error)) << error;
    EXPECT_EQ(listing("D:*.*"), std::vector<std::string>{"BIG.TXT"});
    Stream in = open_stream("D:BIG.TXT", "rb");
    ASSERT_TRUE(stream_is_open(&in));
    std::string back;
    unsigned char byte;
    while (read_byte(&in, &byte) == 1)
        back += static_cast<char>(byte);
    close_stream(&in);
    EXPECT_EQ(back, text);
}

} // namespace
