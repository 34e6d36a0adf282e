// One file's transfer: bytes copied exactly, every failure reported with the file left uncounted,
// a file never copied onto itself, and the new-disk prompt of the multiple-disk copy.
#include "copy/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "platform/unattended.h"
#include "support/key_script.h"

namespace {

class Transfer : public CopierRun {};

// The last file the run noted as not whole, and why: "A:X.DAT: cannot be written".
std::string last_not_whole() {
    const std::vector<FileNotWhole>& files = files_not_whole();
    return files.empty() ? "" : files.back().file + ": " + not_whole_text(files.back().reason);
}

TEST_F(Transfer, CopiesEveryByteUnchangedAndCountsEmptyFiles) {
    std::string binary("\x1a\r\n\0\xff\r\r\n\x1a", 9);
    for (int i = 0; i < 300000; i++)
        binary += static_cast<char>(i * 7); // past any one buffer
    put(1, "BIN.DAT", binary);
    put(1, "EMPTY.DAT", "");
    copy_one_file("A:BIN.DAT", "B:BIN.DAT", COPY_CREATE);
    copy_one_file("A:EMPTY.DAT", "B:EMPTY.DAT", COPY_CREATE);
    EXPECT_EQ(get(2, "BIN.DAT"), binary);
    EXPECT_TRUE(has(2, "EMPTY.DAT"));
    EXPECT_EQ(get(2, "EMPTY.DAT"), "");
    EXPECT_EQ(job.files_copied, 2);
    EXPECT_EQ(out,
              "\ncopy from A:BIN.DAT to B:BIN.DAT done\ncopy from A:EMPTY.DAT to B:EMPTY.DAT done");
}

TEST_F(Transfer, CreateEmptiesTheTargetAndAppendAddsToIt) {
    put(1, "NEW.TXT", "new");
    put(2, "OLD.TXT", "old content");
    copy_one_file("A:NEW.TXT", "B:OLD.TXT", COPY_CREATE);
    EXPECT_EQ(get(2, "OLD.TXT"), "new");
    copy_one_file("A:NEW.TXT", "B:OLD.TXT", COPY_APPEND);
    copy_one_file("A:NEW.TXT", "B:MISSING.TXT", COPY_APPEND); // append creates a missing target
    EXPECT_EQ(get(2, "OLD.TXT"), "newnew");
    EXPECT_EQ(get(2, "MISSING.TXT"), "new");
    EXPECT_EQ(job.files_copied, 3);
}

TEST_F(Transfer, OpenFailuresLeaveTheTargetAsItWasAndCountNothing) {
    put(1, "X.TXT", "x");
    put(2, "KEEP.TXT", "keep");
    put(2, "RO.TXT", "read-only");
    chmod(host(2, "RO.TXT").c_str(), 0444);
    copy_one_file("A:NONE.TXT", "B:KEEP.TXT", COPY_CREATE);
    copy_one_file("A:X.TXT", "B:RO.TXT", COPY_CREATE);
    copy_one_file("A:X.TXT", "B:RO.TXT", COPY_APPEND);
    copy_one_file("A:X.TXT", "B:\\NODIR\\X.TXT", COPY_CREATE);
    EXPECT_EQ(out, "\nUnable to open input file A:NONE.TXT"
                   "\nUnable to open output file B:RO.TXT"
                   "\nUnable to open output file B:RO.TXT"
                   "\nUnable to open output file B:\\NODIR\\X.TXT");
    EXPECT_EQ(get(2, "KEEP.TXT"), "keep");
    EXPECT_EQ(get(2, "RO.TXT"), "read-only");
    EXPECT_EQ(job.files_copied, 0);
    chmod(host(2, "RO.TXT").c_str(), 0644);
}

// A full disk fails the write at the first byte that does not fit: the target keeps what fitted,
// the file is not counted, and the next file still goes on.
TEST_F(Transfer, WriteFailingPartWayKeepsThePartialTargetUncounted) {
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
    std::strcpy(job.dest_drive, "B:");
    int32_t free_bytes = destination_free_bytes();
    put(1, "BIG.DAT", std::string(400 * 1024, 'b'));
    copy_one_file("A:BIG.DAT", "B:BIG.DAT", COPY_CREATE);
    EXPECT_EQ(out, "\ncopy from A:BIG.DAT to B:BIG.DAT\nError writing B:BIG.DAT");
    EXPECT_EQ(last_not_whole(), "A:BIG.DAT: cannot be written");
    EXPECT_EQ(std::filesystem::file_size(host(2, "BIG.DAT")), static_cast<uintmax_t>(free_bytes));
    EXPECT_EQ(job.files_copied, 0);
}

// The final write-out of a target happens at its close; when that fails the file was not copied,
// so it is reported but neither called done nor counted.
TEST_F(Transfer, FailedCloseOfTheTargetIsNotCounted) {
    put(1, "X.DAT", std::string(3000, 'x'));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    copy_one_file("A:X.DAT", "B:X.DAT", COPY_CREATE);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(out, "\ncopy from A:X.DAT to B:X.DAT\nError closing destination file");
    EXPECT_EQ(last_not_whole(), "A:X.DAT: cannot be closed");
    EXPECT_EQ(job.files_copied, 0);
}

// A source whose read fails leaves a target shorter than itself: that is reported like a failed
// write, the file is neither done nor counted, and the next file still goes on. The process's own
// memory file fails its first read (nothing is mapped at address 0).
TEST_F(Transfer, AFailedReadIsReportedAndNotCounted) {
    int fd = open("/proc/self/mem", O_RDONLY);
    char byte;
    bool fails = fd >= 0 && read(fd, &byte, 1) < 0 && errno == EIO;
    if (fd >= 0) close(fd);
    if (!fails) GTEST_SKIP() << "no process memory file that fails its reads";
    std::string error;
    ASSERT_TRUE(mount_drive(3, "/proc/self", &error)) << error;
    put(1, "X.TXT", "x");
    copy_one_file("C:MEM", "B:MEM", COPY_CREATE);
    EXPECT_EQ(last_not_whole(), "C:MEM: cannot be read");
    copy_one_file("A:X.TXT", "B:X.TXT", COPY_CREATE);
    EXPECT_EQ(out, "\ncopy from C:MEM to B:MEM\nError reading C:MEM"
                   "\ncopy from A:X.TXT to B:X.TXT done");
    EXPECT_TRUE(has(2, "MEM"));
    EXPECT_EQ(job.files_copied, 1);
}

// Creating a target that is its own source would empty it; appending would grow it without end.
TEST_F(Transfer, NeverCopiesAFileOntoItself) {
    put(1, "SELF.TXT", "self");
    std::string error;
    ASSERT_TRUE(mount_drive(3, host(1, "").string(), &error)) << error; // C: is A: again
    copy_one_file("A:SELF.TXT", "A:SELF.TXT", COPY_CREATE);
    copy_one_file("A:SELF.TXT", "A:\\self.txt", COPY_APPEND);
    copy_one_file("A:SELF.TXT", "C:SELF.TXT", COPY_CREATE);
    EXPECT_EQ(out, "\nUnable to copy A:SELF.TXT onto itself"
                   "\nUnable to copy A:SELF.TXT onto itself"
                   "\nUnable to copy A:SELF.TXT onto itself");
    EXPECT_EQ(get(1, "SELF.TXT"), "self");
    EXPECT_EQ(job.files_copied, 0);
}

class DiskSpace : public CopierRun {
  protected:
    int32_t free_bytes = 0;
    void SetUp() override {
        CopierRun::SetUp();
        std::string error;
        ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
        std::strcpy(job.dest_drive, "B:");
        free_bytes = destination_free_bytes();
    }
};

TEST_F(DiskSpace, AFileExactlyAsLargeAsTheFreeSpaceFitsWithoutAPrompt) {
    add_file_entry(&job.source_list, "FITS.DAT", free_bytes);
    ensure_disk_space(0);
    EXPECT_EQ(out, "\nNeed " + std::to_string(free_bytes) + " have " + std::to_string(free_bytes));
}

// Any key, ESC too, measures the disk again; the prompt ends only when the file fits, so here
// the key script runs out and ends the run. The file fits on an empty disk.
TEST_F(DiskSpace, PromptsAfterEveryKeyWhileTheFileDoesNotFit) {
    put(2, "OLD.DAT", std::string(1000, 'o'));
    const int32_t now_free = destination_free_bytes();
    add_file_entry(&job.source_list, "BIG.DAT", free_bytes);
    const uint16_t keys[] = {0x011B, 0x1C0D};
    keyboard_script(keys, 2);
    EXPECT_EQ(status_of([] { ensure_disk_space(0); }), 1);
    std::string need = "\nNeed " + std::to_string(free_bytes) + " have " + std::to_string(now_free);
    std::string prompt =
        "\nPut a new disk in the copy's destination drive.\nHit any key when ready.";
    EXPECT_EQ(out, need + prompt + need + prompt + need + prompt);
}

// No new disk can end the prompt for a file larger than an empty disk of the drive: where that
// size is known the file is skipped without a key, and its outcome reported by its source path;
// where it is not (a folder of the host's own size), the prompt comes as for any other file.
TEST_F(DiskSpace, AFileLargerThanAnEmptyDiskIsSkippedWithoutAPrompt) {
    std::strcpy(job.source_drive, "A:");
    std::strcpy(job.source_dir, "DOCS\\");
    add_file_entry(&job.source_list, "BIG.DAT", free_bytes + 1);
    add_file_entry(&job.source_list, "HUGE.DAT", INT32_MAX);
    keyboard_script(nullptr, 0); // a key read would end the run
    bool fits = true;
    EXPECT_EQ(status_of([&] { fits = ensure_disk_space(0); }), -1);
    EXPECT_FALSE(fits);
    CopyOutcome skipped;
    skipped.result = CopyResult::NOT_WHOLE;
    skipped.why = NotWhole::LARGER_THAN_EMPTY_DISK;
    record_outcome("A:DOCS\\BIG.DAT", skipped);
    const std::string need = "\nNeed " + std::to_string(free_bytes + 1) + " have ";
    EXPECT_EQ(out, need + std::to_string(free_bytes) +
                       "\nA:DOCS\\BIG.DAT does not fit on an empty disk");

    out.clear();
    std::string error;
    ASSERT_TRUE(mount_drive(3, host(1, "").string(), &error)) << error;
    std::strcpy(job.dest_drive, "C:");
    EXPECT_EQ(status_of([] { ensure_disk_space(1); }), 1);
    EXPECT_NE(out.find("\nHit any key when ready."), std::string::npos) << out;
    EXPECT_EQ(out.find("does not fit"), std::string::npos) << out;
}

} // namespace
