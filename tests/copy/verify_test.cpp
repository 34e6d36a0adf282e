// The read-back of --verify: a target that reads back as its source is counted, one that differs
// or fails to read back is reported after " done" and not counted; an appended target is compared
// over the bytes that this file added only.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "copy/transfer.h"
#include "plan/copier_run.h"
#include "plan/copy_job.h"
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
        std::string error;
        ASSERT_TRUE(mount_medium(2, std::make_unique<FakeMedium>(fake), &error)) << error;
    }
    void TearDown() override {
        run_record().options.verify = false;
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

} // namespace
