// The read-back of --verify: a target that reads back as its source is counted, one that differs
// or fails to read back is reported after " done" and not counted; an appended target is compared
// over the bytes that this file added only.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "copy/transfer.h"
#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "platform/disk.h"
#include "platform/disk/fat_format.h"
#include "platform/drives.h"
#include "platform/unattended.h"
#include "support/fake_medium.h"

namespace {

class Verify : public CopierRun {
  protected:
    std::shared_ptr<FakeState> fake = std::make_shared<FakeState>();
    void SetUp() override {
        CopierRun::SetUp();
        run_record().options.verify = true;
        set_drive_reads_back(true);
        std::string error;
        ASSERT_TRUE(mount_medium(2, std::make_unique<FakeMedium>(fake), &error)) << error;
    }
    void TearDown() override {
        run_record().options.verify = false;
        set_drive_reads_back(false);
        CopierRun::TearDown();
    }
};

std::string last_reason() {
    const auto& files = files_not_whole();
    return files.empty() ? "" : files.back().file + ": " + not_whole_text(files.back().reason);
}

TEST_F(Verify, ATargetThatReadsBackDifferentOrNotAtAllIsNotCounted) {
    const std::string bytes(200000, 'x'); // past one buffer
    put(1, "S.DAT", bytes);
    struct Case {
        const char* what;
        int64_t flip_at, fail_at;
        bool counted;
    } cases[] = {
        {"the same bytes", -1, -1, true},
        {"the first byte differs", 0, -1, false},
        {"a byte in the second buffer differs", 70000, -1, false},
        {"the last byte differs", 199999, -1, false},
        {"the read-back fails", -1, 100000, false},
    };
    for (const Case& c : cases) {
        job.files_copied = 0;
        out.clear();
        fake->flip_read_at = c.flip_at;
        fake->fail_read_at = c.fail_at;
        copy_one_file("A:S.DAT", "B:T.DAT", COPY_CREATE);
        EXPECT_EQ(fake->find("", "T.DAT")->bytes, bytes) << c.what; // written whole all the same
        EXPECT_EQ(job.files_copied, c.counted ? 1 : 0) << c.what;
        const std::string line = "\ncopy from A:S.DAT to B:T.DAT done";
        EXPECT_EQ(out, c.counted ? line : line + "\nVerify failed for B:T.DAT") << c.what;
        if (!c.counted) {
            EXPECT_EQ(last_reason(), "A:S.DAT: failed read-back") << c.what;
        }
        EXPECT_EQ(fake->open_streams, 0) << c.what;
    }
}

TEST_F(Verify, AnAppendIsComparedOverTheBytesItAdded) {
    put(1, "S.DAT", "added");
    fake->add("", "T.DAT", "before");
    fake->flip_read_at = 2; // inside what was there before: not this file's bytes
    copy_one_file("A:S.DAT", "B:T.DAT", COPY_APPEND);
    EXPECT_EQ(job.files_copied, 1);
    fake->find("", "T.DAT")->bytes = "before";
    fake->flip_read_at = 6; // the first added byte
    copy_one_file("A:S.DAT", "B:T.DAT", COPY_APPEND);
    EXPECT_EQ(job.files_copied, 1);
    EXPECT_EQ(out.substr(out.rfind('\n')), "\nVerify failed for B:T.DAT");
}

// On an image the read-back goes through the image file, tables and directory read afresh.
TEST_F(Verify, AnImageTargetReadsBackFromTheImageFile) {
    std::string error;
    const std::string image = (root / "b.img").string();
    ASSERT_TRUE(fat_format_image(image, 1474560, &error)) << error;
    ASSERT_TRUE(mount_drive(2, image, &error)) << error;
    put(1, "S.DAT", std::string(5000, 'y'));
    copy_one_file("A:S.DAT", "B:S.DAT", COPY_CREATE);
    copy_one_file("A:S.DAT", "B:S.DAT", COPY_APPEND);
    EXPECT_EQ(job.files_copied, 2);
    EXPECT_EQ(out.find("Verify"), std::string::npos);
}

// What the copy keeps of an image (its table, its directories) never answers for the disk: a
// byte changed in the image file after the copy, in the file's data, its entry or its chain, fails
// the read-back, while the image as the copy left it passes.
TEST_F(Verify, AnImageChangedAfterTheCopyFailsItsReadBack) {
    std::string error;
    const std::string image = (root / "b.img").string();
    ASSERT_TRUE(fat_format_image(image, 1474560, &error)) << error;
    ASSERT_TRUE(mount_drive(2, image, &error)) << error;
    put(1, "S.DAT", std::string(5000, 'z')); // clusters 2 to 11 of a fresh 1.44M image
    copy_one_file("A:S.DAT", "B:S.DAT", COPY_CREATE);
    ASSERT_EQ(job.files_copied, 1);
    Stream written = open_stream("B:S.DAT", "rb");
    ASSERT_TRUE(stream_is_open(&written));
    const FileId id = written.id;
    close_stream(&written);
    const uint64_t entry = id.ino; // where its directory entry lies in the image
    std::ifstream in(image, std::ios::binary);
    const std::string as_copied{std::istreambuf_iterator<char>(in), {}};
    // The tables' two copies start at 512 and 5,120, cluster 2 at 16,896. In FAT12 bytes 3 and 4
    // hold cluster 2's entry (3) in 0x03 and the low half of 0x40; bytes 16 and 17 the last
    // cluster's (11: the end mark) in 0xF? and 0xFF, beside cluster 10's in the low half of 16.
    using Patch = std::pair<uint64_t, std::string>;
    struct Case {
        const char* what;
        std::vector<Patch> patches;
    } cases[] = {
        {"the image as the copy left it", {}},
        {"a byte of its data", {{16896 + 700, "y"}}},
        {"its entry's size, one byte less", {{entry + 28, "\x87"}}},
        {"its chain cut after the first cluster", {{512 + 3, "\xFF\x4F"}, {5120 + 3, "\xFF\x4F"}}},
        {"its chain running on to a free cluster",
         {{512 + 16, std::string("\xC0\x00", 2)}, {5120 + 16, std::string("\xC0\x00", 2)}}},
    };
    for (const Case& c : cases) {
        {
            std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
            for (const Patch& p : c.patches) {
                file.seekp(static_cast<std::streamoff>(p.first));
                file.write(p.second.data(), static_cast<std::streamsize>(p.second.size()));
            }
        }
        EXPECT_EQ(target_reads_back("A:S.DAT", nullptr, "B:S.DAT", id, 0), c.patches.empty())
            << c.what;
        std::ofstream(image, std::ios::binary) << as_copied;
    }
}

} // namespace
