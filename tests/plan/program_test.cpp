// The program entry end to end: the fits test around the exact free space, the fix-up menu's
// abort and retry, the multiple-disk copy, and the count line.
#include "app/program.h"

#include <gtest/gtest.h>

#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "platform/console.h"
#include "support/key_script.h"

namespace {

constexpr uint16_t KEY_WORD_ESC = 0x011B;
constexpr uint16_t KEY_WORD_3 = 0x0433;
constexpr uint16_t KEY_WORD_4 = 0x0534;

class Program : public CopierRun {
  protected:
    int32_t free_bytes = 0;
    void SetUp() override {
        CopierRun::SetUp();
        console_reset();
        std::string error;
        ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
        std::strcpy(job.dest_drive, "B:");
        free_bytes = destination_free_bytes();
        reset_copy_job();
    }
};

TEST_F(Program, AJobOfExactlyTheFreeSpaceIsCopiedAtOnce) {
    put(1, "ONE.DAT", std::string(static_cast<size_t>(free_bytes), '1'));
    EXPECT_EQ(run({"A:ONE.DAT", "B:"}), 0);
    EXPECT_EQ(out, "\ncopy from A:ONE.DAT to B:ONE.DAT done\n1 Files Copied");
    EXPECT_EQ(get(2, "ONE.DAT"), std::string(static_cast<size_t>(free_bytes), '1'));
}

// One byte more than the free space opens the menu; ESC there aborts, copies nothing and still
// prints the count, and the run ends normally.
TEST_F(Program, OneByteMoreOpensTheMenuWhereEscAborts) {
    put(1, "BIG.DAT", std::string(static_cast<size_t>(free_bytes) + 1, 'b'));
    const uint16_t keys[] = {KEY_WORD_ESC};
    keyboard_script(keys, 1);
    EXPECT_EQ(run({"A:BIG.DAT", "B:"}), 0);
    EXPECT_EQ(out, "\nCopy aborted by user with ESC\n0 Files Copied");
    EXPECT_EQ(listing(2), std::vector<std::string>{});
}

TEST_F(Program, TryCopyWithoutAChangeOpensTheMenuAgain) {
    put(1, "BIG.DAT", std::string(static_cast<size_t>(free_bytes) + 1, 'b'));
    const uint16_t keys[] = {KEY_WORD_4, KEY_WORD_4, KEY_WORD_ESC};
    keyboard_script(keys, 3);
    EXPECT_EQ(run({"A:BIG.DAT", "B:"}), 0);
    EXPECT_EQ(out, "\nCopy aborted by user with ESC\n0 Files Copied");
}

// Multiple-disk mode copies although the job does not fit: the first file goes on, then the
// prompt asks for a new disk for the second (here the key script then runs out and ends the run).
TEST_F(Program, MultipleDiskModeCopiesAlthoughTheJobDoesNotFit) {
    put(1, "A1.DAT", std::string(static_cast<size_t>(free_bytes) / 2, '1'));
    put(1, "A2.DAT", std::string(static_cast<size_t>(free_bytes) / 2 + 2048, '2'));
    const uint16_t keys[] = {KEY_WORD_3, KEY_WORD_4};
    keyboard_script(keys, 2);
    EXPECT_NE(run({"A:*.DAT", "B:"}), 0);
    std::string first =
        "\nNeed " + std::to_string(free_bytes / 2) + " have " + std::to_string(free_bytes) +
        "\ncopy from A:A1.DAT to B:A1.DAT done\nNeed " + std::to_string(free_bytes / 2 + 2048);
    EXPECT_EQ(out.substr(0, first.size()), first);
    EXPECT_NE(
        out.find("\nPut a new disk in the copy's destination drive.\nHit any key when ready."),
        std::string::npos);
    EXPECT_EQ(job.multi_disk, 1);
    EXPECT_EQ(get(2, "A1.DAT").size(), static_cast<size_t>(free_bytes) / 2);
}

} // namespace
