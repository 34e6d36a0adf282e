// VHD files: the format's geometry for a size, a dynamic disk's blocks read and written through
// its window (zeros where none is allocated, a block allocated at the end only for bytes that are
// not zeros, a file that ends with a footer again after one cut off), the refusals of a VHD whose
// footer, header or table is wrong, and VHDs made by the format as hard disks that a drive
// mounts and a run's clean-up still knows as made.
#include "fat_fixture.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "platform/disk/medium_options.h"
#include "platform/disk/vhd_image.h"

namespace {

constexpr uint64_t MIB = 1 << 20;
constexpr uint64_t BLOCK = 2 * MIB;
constexpr long FOOTER = 512, HEADER = 512, TABLE = 1536;

TEST(VhdGeometry, TheFormatsRuleWithCylindersRoundedUp) {
    struct Case {
        uint64_t bytes;
        uint32_t cylinders, heads, per_track;
    };
    // clang-format off
    const Case cases[] = {
        {20 * MIB,   603,  4, 17}, // 40,960 sectors in 603 x 4 x 17 = 41,004
        {40 * MIB,   964,  5, 17}, // more heads before more sectors a track
        {200 * MIB,  826, 16, 31},
        {504 * MIB, 1024, 16, 63}, // a whole number of cylinders: none added
        {uint64_t{65535} * 16 * 255 * 512 * 2, 65535, 16, 255}, // past the largest: the largest
    };
    // clang-format on
    for (const Case& c : cases) {
        const DiskGeometry g = vhd_geometry(c.bytes);
        EXPECT_EQ(g.cylinders, c.cylinders) << c.bytes;
        EXPECT_EQ(g.heads, c.heads) << c.bytes;
        EXPECT_EQ(g.sectors_per_track, c.per_track) << c.bytes;
    }
}

TEST(VhdNames, EndingInVhdInAnyCase) {
    EXPECT_TRUE(vhd_named("disk.vhd"));
    EXPECT_TRUE(vhd_named("d/DISK%02d.VHD"));
    EXPECT_FALSE(vhd_named("d/.vhd/x.img"));
    EXPECT_FALSE(vhd_named("d/.vhd"));
    EXPECT_FALSE(vhd_named("disk.vhdx"));
}

class VhdFiles : public FatImages {
  protected:
    void TearDown() override {
        for (int fd : fds)
            ::close(fd);
        FatImages::TearDown();
    }

    int open_file(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path;
        fds.push_back(fd);
        return fd;
    }
    static uint64_t size_of(int fd) { return static_cast<uint64_t>(::lseek(fd, 0, SEEK_END)); }

    // A new VHD at REL of GEOMETRY, its file open on *FD; its disk's window.
    ImageWindow made(const std::string& rel, bool dynamic, int* fd,
                     const DiskGeometry& geometry = vhd_geometry(20 * MIB)) {
        *fd = open_file(host(rel));
        ImageWindow disk;
        EXPECT_TRUE(vhd_make(*fd, geometry, dynamic, &disk));
        return disk;
    }
    // The disk of the VHD open on FD as its file now reads; the fault when it is refused.
    static std::string opened(int fd, ImageWindow* disk) {
        std::string fault;
        EXPECT_TRUE(vhd_disk(fd, size_of(fd), disk, &fault)) << "no VHD";
        return fault;
    }

    // The format's checksum put right again in the footer at AT of IMG.
    static void seal(const std::string& img, long at, size_t bytes = FOOTER, long field = 64) {
        std::vector<uint8_t> b = peek(img, at, bytes);
        uint32_t sum = 0;
        for (size_t i = 0; i < bytes; ++i)
            if (i < static_cast<size_t>(field) || i >= static_cast<size_t>(field) + 4) sum += b[i];
        sum = ~sum;
        patch(img, at + field,
              {static_cast<uint8_t>(sum >> 24), static_cast<uint8_t>(sum >> 16),
               static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)});
    }
    static std::vector<uint8_t> be32(uint32_t v) {
        return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    }

    std::vector<int> fds;
};

TEST_F(VhdFiles, DynamicBlocksAllocatedAtTheEndAsFirstWrittenAndReadBackAfterReopening) {
    int fd;
    const ImageWindow disk = made("d.vhd", true, &fd);
    const uint64_t empty = size_of(fd);
    std::vector<uint8_t> got(600, 0xEE);
    ASSERT_TRUE(disk.read_at(BLOCK - 300, got.data(), got.size()));
    EXPECT_EQ(got, std::vector<uint8_t>(600, 0)) << "an unallocated block reads as zeros";

    const std::vector<uint8_t> zeros(4096, 0);
    ASSERT_TRUE(disk.write_at(5 * BLOCK, zeros.data(), zeros.size()));
    EXPECT_EQ(size_of(fd), empty) << "zeros into an unallocated block allocate nothing";

    // Across the boundary of blocks 0 and 1: both allocated, each a bitmap sector and a block.
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(disk.write_at(BLOCK - 300, data.data(), data.size()));
    EXPECT_EQ(size_of(fd), empty + 2 * (512 + BLOCK));
    const std::string img = host("d.vhd");
    EXPECT_EQ(peek(img, 0, FOOTER), peek(img, static_cast<long>(size_of(fd)) - FOOTER, FOOTER))
        << "the file ends with the footer";
    std::vector<uint8_t> start(16);
    ASSERT_TRUE(disk.read_at(BLOCK - 316, start.data(), start.size()));
    EXPECT_EQ(start, std::vector<uint8_t>(16, 0)) << "the rest of a new block is zeros";

    ImageWindow again;
    ASSERT_EQ(opened(fd, &again), "");
    ASSERT_TRUE(again.read_at(BLOCK - 300, got.data(), got.size()));
    EXPECT_EQ(got, data);
    ASSERT_TRUE(vhd_made_read(fd, BLOCK - 300, got.data(), got.size()));
    EXPECT_EQ(got, data) << "the signal handler's reading";
    ASSERT_TRUE(vhd_made_read(fd, 5 * BLOCK, got.data(), got.size()));
    EXPECT_EQ(got, std::vector<uint8_t>(600, 0));
}

TEST_F(VhdFiles, FixedIsTheRawDiskBeforeItsFooter) {
    int fd;
    const ImageWindow disk = made("f.vhd", false, &fd);
    const uint64_t bytes = vhd_geometry(20 * MIB).sectors() * 512;
    EXPECT_EQ(disk.bytes(), bytes);
    EXPECT_EQ(size_of(fd), bytes + FOOTER);
    ASSERT_TRUE(disk.write_at(bytes - 3, "end", 3));
    EXPECT_EQ(peek(host("f.vhd"), static_cast<long>(bytes) - 3, 3),
              (std::vector<uint8_t>{'e', 'n', 'd'}));
    EXPECT_FALSE(disk.write_at(bytes - 2, "end", 3)) << "the footer is past the disk";
}

// A run cut off in the new footer's write leaves the end without a footer; the copy at the start
// stands for it, and the next block's allocation ends the file with a footer again, past what
// was cut off.
TEST_F(VhdFiles, AFooterCutOffAtTheEndLeavesTheCopyAndTheNextBlockMendsIt) {
    int fd;
    made("d.vhd", true, &fd);
    const std::vector<uint8_t> half(peek(host("d.vhd"), 0, 256));
    ASSERT_TRUE(::pwrite(fd, half.data(), half.size(), static_cast<off_t>(size_of(fd) + 4096)) ==
                256);
    ImageWindow disk;
    ASSERT_EQ(opened(fd, &disk), "");
    const uint64_t cut = size_of(fd);
    ASSERT_TRUE(disk.write_at(3 * BLOCK, "data", 4));
    EXPECT_EQ(peek(host("d.vhd"), 0, FOOTER),
              peek(host("d.vhd"), static_cast<long>(size_of(fd)) - FOOTER, FOOTER));
    EXPECT_GT(size_of(fd) - cut, BLOCK) << "the new block lies past the cut-off end";
    ImageWindow again;
    ASSERT_EQ(opened(fd, &again), "");
    char got[4];
    ASSERT_TRUE(again.read_at(3 * BLOCK, got, 4));
    EXPECT_EQ(std::string(got, 4), "data");
}

TEST_F(VhdFiles, AWrongFooterHeaderOrTableIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        void (*damage)(const std::string& img, long end);
        const char* fault;
    };
    using V = VhdFiles;
    // clang-format off
    const Case cases[] = {
        {"checksum", [](const std::string& img, long end) {
             patch(img, end - FOOTER + 84, {1});
             patch(img, 84, {1});
         }, "its footer's checksum is wrong"},
        {"differencing", [](const std::string& img, long end) {
             for (long at : {0L, end - FOOTER}) {
                 patch(img, at + 60, V::be32(4));
                 V::seal(img, at);
             }
         }, "it is a differencing disk, which holds only the changes to a parent VHD"},
        {"header checksum", [](const std::string& img, long) {
             patch(img, HEADER + 100, {1});
         }, "its dynamic disk header's checksum is wrong"},
        {"entry past the end", [](const std::string& img, long end) {
             patch(img, TABLE, V::be32(static_cast<uint32_t>(end / 512 - 1)));
         }, "its block table is wrong: block 0 lies past the end of the file"},
        {"entry on the header", [](const std::string& img, long) {
             patch(img, TABLE + 4, V::be32(1));
         }, "its block table is wrong: block 1 overlaps another block or the format's own sectors"},
        {"too few entries", [](const std::string& img, long) {
             patch(img, HEADER + 28, V::be32(9));
             V::seal(img, HEADER, 1024, 36);
         }, "its block table has fewer entries than its disk has blocks"},
        // A size whose count of blocks, rounded up, would wrap past 2^64 to none at all.
        {"size near 2^64", [](const std::string& img, long end) {
             for (long at : {0L, end - FOOTER}) {
                 patch(img, at + 48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00});
                 V::seal(img, at);
             }
         }, "its block table has fewer entries than its disk has blocks"},
        // A table over the header's second half, whose first allocation would break the
        // header's checksum.
        {"table over the header", [](const std::string& img, long) {
             patch(img, HEADER + 16, {0, 0, 0, 0, 0, 0, 0x04, 0x00});
             patch(img, HEADER + 512, std::vector<uint8_t>(512, 0xFF));
             V::seal(img, HEADER, 1024, 36);
         }, "its footer, header and block table overlap"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string rel = std::string("bad-") + c.what + ".vhd";
        int fd;
        made(rel, true, &fd);
        // Two blocks in the file, so that entries may point at a block of its own.
        ImageWindow disk;
        ASSERT_EQ(opened(fd, &disk), "");
        ASSERT_TRUE(disk.write_at(0, "a", 1) && disk.write_at(7 * BLOCK, "b", 1));
        c.damage(host(rel), static_cast<long>(size_of(fd)));
        EXPECT_EQ(opened(fd, &disk), c.fault) << c.what;
    }
}

TEST_F(VhdFiles, AFixedDiskLongerThanItsFileIsRefused) {
    int fd;
    made("f.vhd", false, &fd);
    const std::vector<uint8_t> footer =
        peek(host("f.vhd"), static_cast<long>(size_of(fd)) - 512, 512);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    patch(host("f.vhd"), 4096 - 512, footer);
    ImageWindow disk;
    EXPECT_EQ(opened(fd, &disk), "the file is shorter than the disk that its footer gives");
    file("raw.img", std::string(4096, 'x'));
    const int raw = open_file(host("raw.img"));
    std::string fault;
    EXPECT_FALSE(vhd_disk(raw, 4096, &disk, &fault)) << "no VHD at all";
}

// A VHD made by the format is a hard disk in the VHD's geometry, mounted as its partition; a run's
// clean-up knows the dynamic one as made until a file is made on it.
TEST_F(VhdFiles, MadeAsAHardDiskThatADriveMountsAndTheCleanUpKnows) {
    for (bool dynamic : {false, true}) {
        const std::string img = host(dynamic ? "made-d.VHD" : "made-f.vhd");
        MediumOptions options;
        options.vhd_dynamic = dynamic;
        std::string error;
        ASSERT_TRUE(fat_format_image(img, 20 * MIB, "DISK", &error, nullptr, options)) << error;
        const int fd = open_file(img);
        uint32_t serial;
        EXPECT_TRUE(fat_image_as_made(fd, &serial)) << img;
        ImageWindow disk;
        ASSERT_EQ(opened(fd, &disk), "");
        uint8_t boot[512];
        // The partition from the second track: sector 17, with the footer's heads and sectors.
        ASSERT_TRUE(disk.read_at(17 * 512, boot, sizeof boot));
        EXPECT_EQ(boot[24] | boot[25] << 8, 17);
        EXPECT_EQ(boot[26] | boot[27] << 8, 4);
        EXPECT_EQ(boot[28], 17);
        mount_image(2, img);
        EXPECT_EQ(write_file("B:\\NEW.TXT", "made"), 0);
        EXPECT_EQ(read_file("B:\\NEW.TXT"), "made");
        unmount_all_drives();
        EXPECT_FALSE(fat_image_as_made(fd, &serial)) << img;
    }
}

// Two partitions of one dynamic VHD on two drives allocate blocks through one table: neither
// drive's writes lose the other's.
TEST_F(VhdFiles, TwoPartitionsOnTwoDrivesShareTheBlockTable) {
    if (sh("command -v sfdisk qemu-img >/dev/null") != 0) GTEST_SKIP() << "sfdisk and qemu-img";
    const std::string raw = host("two.img"), img = host("two.vhd");
    std::string out;
    ASSERT_EQ(sh("truncate -s 24M " + q(raw) +
                     " && printf 'label: dos\\nstart=2048, size=20480, type=6\\n"
                     "start=22528, size=20480, type=6\\n' | sfdisk -q " +
                     q(raw) + " && mkfs.fat --offset 2048 " + q(raw) +
                     " 10240 && mkfs.fat --offset 22528 " + q(raw) +
                     " 10240 && qemu-img convert -f raw -O vpc " + q(raw) + " " + q(img),
                 &out),
              0)
        << out;
    for (int drive : {2, 3}) {
        MediumOptions options;
        options.partition = drive - 1;
        set_drive_medium_options(drive, options);
        mount_image(drive, img);
    }
    // Each file more than a block, the drives in turn.
    const std::string b1(2500000, 'b'), c1(2500000, 'c'), b2(2500000, 'B');
    EXPECT_EQ(write_file("B:\\ONE.DAT", b1), 0);
    EXPECT_EQ(write_file("C:\\ONE.DAT", c1), 0);
    EXPECT_EQ(write_file("B:\\TWO.DAT", b2), 0);
    unmount_all_drives();
    ASSERT_EQ(sh("qemu-img convert -f vpc -O raw " + q(img) + " " + q(raw), &out), 0) << out;
    EXPECT_EQ(mtype(raw + "@@" + std::to_string(2048 * 512), "ONE.DAT"), b1);
    EXPECT_EQ(mtype(raw + "@@" + std::to_string(2048 * 512), "TWO.DAT"), b2);
    EXPECT_EQ(mtype(raw + "@@" + std::to_string(22528 * 512), "ONE.DAT"), c1);
}

} // namespace
