// The drive table over a medium in memory: every service maps its old path and hands the rest to
// the drive's medium, whatever the medium is; the medium's order and failures come through
// unchanged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host_tree.h"
#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/drives.h"
#include "support/fake_medium.h"

namespace {

// Mounts a FakeMedium as A: and keeps hold of its state. A test can thus add files, set failures
// and read the log of calls while the drive table owns the medium itself.
class DriveTable : public HostTree {
  protected:
    // Shared with the mounted medium, because mount_medium takes that over through a unique_ptr
    // and the test could not reach it afterwards.
    std::shared_ptr<FakeState> fake = std::make_shared<FakeState>();

    void mount_fake(int drive, const std::shared_ptr<FakeState>& state) {
        std::string error;
        ASSERT_TRUE(mount_medium(drive, std::make_unique<FakeMedium>(state), &error)) << error;
    }
    // Every test starts with SUB\INNER.TXT on A:. The log is emptied last, so that nothing logged
    // while mounting counts as a call of the test.
    void SetUp() override {
        HostTree::SetUp();
        fake->add("SUB", "INNER.TXT", "inner");
        mount_fake(1, fake);
        fake->calls.clear();
    }
    // The calls that the medium saw since the last look.
    std::vector<std::string> calls() {
        std::vector<std::string> seen;
        seen.swap(fake->calls);
        return seen;
    }
};

using Calls = std::vector<std::string>;

// Each step is relative to the directory set by the one before: with SUB current, DEEP is sought
// as SUB\DEEP, and ..\one.txt leads back to the root.
TEST_F(DriveTable, EveryServiceReachesTheMediumWithTheMappedDirectoryAndName) {
    fake->add("", "ONE.TXT", "one");
    fake->add("SUB\\DEEP", "X.BIN");

    ASSERT_EQ(change_directory("a:sub"), 0);
    EXPECT_EQ(calls(), (Calls{"walk ", "walk SUB"})); // the path's directory, then the new one
    char dir[64];
    ASSERT_EQ(get_current_directory(1, dir), 0);
    EXPECT_STREQ(dir, "SUB");

    EXPECT_EQ(listing("A:DEEP\\*.*"), (std::vector<std::string>{"X.BIN"}));
    EXPECT_EQ(calls(), (Calls{"walk SUB\\DEEP", "list SUB\\DEEP"}));

    Stream s = open_stream("A:..\\one.txt", "rb");
    // The root is passed as an empty directory, hence the two spaces after "open", and the name
    // arrives in upper case.
    EXPECT_EQ(calls(), (Calls{"walk ", "open  ONE.TXT r"}));
    ASSERT_TRUE(stream_is_open(&s));
    EXPECT_EQ(s.size, 3);
    std::string text;
    unsigned char c;
    while (read_byte(&s, &c) == 1)
        text += static_cast<char>(c);
    EXPECT_EQ(text, "one");
    EXPECT_EQ(close_stream(&s), 0);
    // Closing the stream must also have let go of the medium's own stream, which this count shows.
    EXPECT_EQ(fake->open_streams, 0);

    EXPECT_EQ(delete_file("A:INNER.TXT"), DOS_OK);
    EXPECT_EQ(fake->find("SUB", "INNER.TXT"), nullptr);
    EXPECT_EQ(delete_file("A:INNER.TXT"), DOS_FILE_NOT_FOUND);
    // Drops the calls of the two deletions, so that the check below sees only the one for free
    // space.
    calls();

    DiskFree f;
    fake->free_space = DiskFree{7, 9, 512, 4};
    get_disk_free(1, &f);
    EXPECT_EQ(f.available_clusters, 7);
    EXPECT_EQ(f.sectors_per_cluster, 4);
    EXPECT_EQ(calls(), (Calls{"free"}));
}

// Every path goes through deletion, opening and comparison, as each maps it for itself. Looking
// for the directory is allowed; any other call in the log means that a bad path got through.
TEST_F(DriveTable, WhatIsNoPathOrNo83NameNeverReachesTheMedium) {
    const struct {
        const char* path;
        int error;
    } cases[] = {
        {"A:\\NOSUCH\\X.TXT", DOS_PATH_NOT_FOUND}, // the walk says so
        {"A:\\TOOLONGNAME.TXT", DOS_FILE_NOT_FOUND},
        {"A:\\SUB\\*.TXT", DOS_FILE_NOT_FOUND},
        {"A:\\SUB\\", DOS_FILE_NOT_FOUND},
        {"A:\\SUB/X.TXT", DOS_PATH_NOT_FOUND},
        {"F:\\X.TXT", DOS_INVALID_DRIVE},
        {"B:\\X.TXT", DOS_INVALID_DRIVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(delete_file(c.path), c.error);
        // The mode that creates files, so a bad name passed on would leave an open call in the
        // log.
        Stream s = open_stream(c.path, "w+b");
        EXPECT_FALSE(stream_is_open(&s));
        EXPECT_EQ(same_file(c.path, c.path), 0);
        for (const std::string& call : calls())
            EXPECT_EQ(call.rfind("walk ", 0), 0u) << call;
    }
    // The path is good and the mode is not: the open must give up before it even walks to the
    // directory.
    Stream s = open_stream("A:\\SUB\\INNER.TXT", "r+b"); // no such mode
    EXPECT_FALSE(stream_is_open(&s));
    EXPECT_TRUE(calls().empty());
}

// Names come in the order in which they were added, which is deliberately not alphabetical. Asking
// for DOS_HIDDEN adds the hidden file at its own place and still returns the ordinary ones.
TEST_F(DriveTable, ASearchKeepsTheMediumsOrderAndItsAttributeRule) {
    fake->add("", "ZED.TXT");
    fake->add("", "ALPHA.TXT");
    fake->add("", "HIDDEN.TXT", "", DOS_HIDDEN);
    fake->add("", "MIDDLE.TXT");
    EXPECT_EQ(listing("A:\\*.TXT"),
              (std::vector<std::string>{"ZED.TXT", "ALPHA.TXT", "MIDDLE.TXT"}));
    FindRecord r;
    std::vector<std::string> all;
    for (int e = find_first("A:\\*.TXT", &r, DOS_HIDDEN); e == 0; e = find_next(&r))
        all.push_back(r.name);
    EXPECT_EQ(all, (std::vector<std::string>{"ZED.TXT", "ALPHA.TXT", "HIDDEN.TXT", "MIDDLE.TXT"}));
}

// The medium fails a write once the file would pass N bytes: the stream reports it where it
// writes out, at the first byte after a full buffer or at the close, and the N bytes stay.
TEST_F(DriveTable, AWriteThatFailsAtByteNIsReportedAndKeepsWhatWentIn) {
    // A full buffer is written out when the next byte comes. So with a limit of 100 the byte after
    // the buffer fails, while a limit three past the buffer lets the first write-out through and
    // fails at the close. A buffer that is exactly full has no next byte, so again the close
    // reports it.
    const struct {
        size_t written;
        int64_t fail_at;
        size_t failing_byte; // the write_byte that fails, 0 when only the close does
    } cases[] = {
        {1000, 100, 0},
        {STREAM_BUFFER_SIZE + 10, 100, STREAM_BUFFER_SIZE + 1},
        {STREAM_BUFFER_SIZE + 10, STREAM_BUFFER_SIZE + 3, 0},
        {STREAM_BUFFER_SIZE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.written) + " bytes, failing at " + std::to_string(c.fail_at));
        fake->fail_write_at = c.fail_at;
        // Opening with w+b empties the file left by the row before, so the size below counts this
        // row's bytes alone.
        Stream s = open_stream("A:\\OUT.BIN", "w+b");
        ASSERT_TRUE(stream_is_open(&s));
        size_t failed = 0;
        // Counts from 1, so that 0 can stand for no failed byte.
        for (size_t i = 1; i <= c.written && failed == 0; ++i)
            if (write_byte(&s, static_cast<unsigned char>(i)) != 1) failed = i;
        EXPECT_EQ(failed, c.failing_byte);
        // The close must report the loss in every row, also where write_byte has already done so.
        EXPECT_NE(close_stream(&s), 0);
        EXPECT_EQ(fake->find("", "OUT.BIN")->bytes.size(), static_cast<size_t>(c.fail_at));
    }
    // Lifts the write limit, so that the failure below comes from the close alone: the byte is
    // kept and the medium's stream is still given back.
    fake->fail_write_at = -1;
    fake->fail_close = true;
    Stream s = open_stream("A:\\OUT.BIN", "w+b");
    ASSERT_EQ(write_byte(&s, 'x'), 1);
    EXPECT_NE(close_stream(&s), 0);
    EXPECT_EQ(fake->find("", "OUT.BIN")->bytes, "x");
    EXPECT_EQ(fake->open_streams, 0);
}

// The same name stands on three drives, so equal paths are not enough: the medium must be the same
// too. A missing file equals nothing.
TEST_F(DriveTable, SameFileHoldsOnlyForOneFileOfOneMedium) {
    fake->add("", "ONE.TXT");
    fake->add("", "TWO.TXT");
    auto other = std::make_shared<FakeState>();
    other->add("", "ONE.TXT");
    mount_fake(2, other);
    file("c/ONE.TXT");
    mount(3, "c");
    EXPECT_EQ(same_file("A:\\ONE.TXT", "a:\\SUB\\..\\one.txt"), 1);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "A:\\TWO.TXT"), 0);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "B:\\ONE.TXT"), 0); // another medium of the same kind
    EXPECT_EQ(same_file("A:\\ONE.TXT", "C:\\ONE.TXT"), 0); // a host directory
    EXPECT_EQ(same_file("C:\\ONE.TXT", "C:\\one.txt"), 1);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "A:\\NONE.TXT"), 0);
}

TEST_F(DriveTable, CapacityMountingAndForgettingGoThroughTheMedium) {
    std::string error;
    EXPECT_TRUE(set_drive_capacity(1, 4096, &error)) << error;
    EXPECT_EQ(fake->capacity, 4096);
    // One byte below the smallest size. The refusal comes before the medium is asked, as the log
    // below holds only the call with 4096.
    EXPECT_FALSE(set_drive_capacity(1, 511, &error));
    EXPECT_EQ(error, "the size must be at least 512 bytes");
    // The medium's own words become the reason for the refusal, with the drive put in front.
    fake->fixed_size = "has a size of its own";
    EXPECT_FALSE(set_drive_capacity(1, 4096, &error));
    EXPECT_EQ(error, "drive A: has a size of its own");
    EXPECT_EQ(calls(), (Calls{"capacity 4096"}));

    drives_forget_media();
    EXPECT_EQ(calls(), (Calls{"forget"}));

    // Drive numbers count from 1 for A:, so 6 is the first one past E:.
    EXPECT_FALSE(mount_medium(6, std::make_unique<FakeMedium>(fake), &error));
    EXPECT_EQ(error, "drive must be A: to E:");
    ASSERT_EQ(change_directory("A:\\SUB"), 0);
    mount_fake(1, fake); // a fresh disk: the root is current again
    char dir[64];
    ASSERT_EQ(get_current_directory(1, dir), 0);
    EXPECT_STREQ(dir, "");
}

} // namespace
