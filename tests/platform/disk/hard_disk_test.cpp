// Hard-disk images: partitions found and numbered as Linux numbers them (sfdisk lays out the
// fixtures and says where each partition lies), a partition chosen by number or by default, the
// refusals that name the image and the partition, writes that stay inside their partition, two
// partitions of one disk on two drives, and new partitioned disks judged by sfdisk, mtools and
// fsck.fat.
#include "fat_fixture.h"

#include <filesystem>
#include <map>

#include "platform/disk/medium_options.h"
#include "platform/drives.h"

namespace {

constexpr uint64_t SECTOR = 512;

class HardDisks : public FatImages {
  protected:
    void SetUp() override {
        FatImages::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v sfdisk >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "sfdisk (fdisk) is needed";
    }

    // A 16 MiB disk as sfdisk lays it out: a FAT16 primary (1), a Linux one (2), an extended
    // partition (3) of 7 MiB holding two FAT16 logical drives (5 and 6), and 4 MiB free after it;
    // each drive of 2 MiB with a file that names it.
    std::string multi_disk() {
        const std::string img = host("multi.img");
        file("multi.img");
        std::filesystem::resize_file(img, 16 << 20);
        std::string out;
        EXPECT_EQ(sh("printf 'label: dos\\nstart=2048, size=4096, type=6, bootable\\n"
                     "start=6144, size=4096, type=83\\nstart=10240, size=14336, type=5\\n"
                     "start=12288, size=4096, type=4\\nstart=18432, size=4096, type=6\\n' | "
                     "sfdisk -q " +
                         q(img),
                     &out),
                  0)
            << out;
        for (const auto& [number, start] : starts(img)) {
            if (number == 2 || number == 3) continue;
            EXPECT_EQ(sh("mkfs.fat --invariant --offset " + std::to_string(start) + " " + q(img) +
                             " 2048",
                         &out),
                      0)
                << out;
            put(at(img, start), "WHICH.TXT", "partition " + std::to_string(number));
        }
        return img;
    }

    // Every partition's number and first sector, as sfdisk reads the table.
    static std::map<int, uint64_t> starts(const std::string& img) {
        std::string out;
        EXPECT_EQ(sh("sfdisk -d " + q(img), &out), 0) << out;
        std::map<int, uint64_t> found;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = out.substr(at, end - at);
            const size_t colon = line.find(" : start=");
            if (colon == std::string::npos) continue;
            const size_t digits = line.find_last_not_of("0123456789", colon - 1) + 1;
            found[std::stoi(line.substr(digits, colon - digits))] =
                std::stoull(line.substr(colon + 9));
        }
        return found;
    }

    // mtools' name for the file system from sector START.
    static std::string at(const std::string& img, uint64_t start) {
        return img + "@@" + std::to_string(start * SECTOR);
    }

    // Mounts IMG as DRIVE, partition PARTITION; the reason when it is refused.
    static std::string mount_partition(int drive, const std::string& img, int partition) {
        MediumOptions options;
        options.partition = partition;
        set_drive_medium_options(drive, options);
        std::string error;
        return mount_drive(drive, img, &error) ? "" : error;
    }

    // The bytes of IMG outside the LENGTH bytes from FIRST.
    static std::vector<uint8_t> outside(const std::string& img, uint64_t first, uint64_t length) {
        std::vector<uint8_t> bytes = peek(img, 0, std::filesystem::file_size(img));
        bytes.erase(bytes.begin() + static_cast<long>(first),
                    bytes.begin() + static_cast<long>(first + length));
        return bytes;
    }

    // The partition of LENGTH bytes from FIRST cut out of IMG, as a file of its own.
    std::string cut(const std::string& img, uint64_t first, uint64_t length) {
        const std::string part = host("part.img");
        const std::vector<uint8_t> bytes = peek(img, static_cast<long>(first), length);
        std::ofstream(part, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        return part;
    }
};

TEST_F(HardDisks, PartitionsAreNumberedAsLinuxNumbersThem_AndChosenByNumber) {
    const std::string img = multi_disk();
    ASSERT_EQ(starts(img),
              (std::map<int, uint64_t>{{1, 2048}, {2, 6144}, {3, 10240}, {5, 12288}, {6, 18432}}));
    const struct {
        int partition;
        const char* file;  // what A:WHICH.TXT holds
        const char* error; // else what the refusal says after the image's name
    } cases[] = {
        {0, "partition 1", nullptr},
        {1, "partition 1", nullptr},
        {5, "partition 5", nullptr},
        {6, "partition 6", nullptr},
        {2, nullptr, "' partition 2 is of type 0x83, not FAT12 or FAT16"},
        {3, nullptr, "' partition 3 is of type 0x05, not FAT12 or FAT16"},
        {4, nullptr, "' has no partition 4 (it has 1, 2, 3, 5, 6)"},
        {7, nullptr, "' has no partition 7 (it has 1, 2, 3, 5, 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.partition);
        unmount_all_drives();
        const std::string error = mount_partition(1, img, c.partition);
        if (c.file) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read_file("A:WHICH.TXT"), c.file);
            EXPECT_TRUE(fat_is_image(img, c.partition));
        } else {
            EXPECT_EQ(error, "'" + img + c.error);
            EXPECT_FALSE(fat_is_image(img, c.partition));
        }
    }
    // The first FAT partition in the order of the numbers, also past ones of other types.
    patch(img, 446 + 4, {0x83});
    unmount_all_drives();
    EXPECT_EQ(mount_partition(1, img, 0), "");
    EXPECT_EQ(read_file("A:WHICH.TXT"), "partition 5");
    // A FAT type over a file system that is none is refused as such.
    patch(img, 446 + 4, {0x06});
    patch(img, 2048 * SECTOR + 21, {0x00}); // no media byte
    unmount_all_drives();
    EXPECT_EQ(mount_partition(1, img, 1),
              "'" + img + "' partition 1 holds no FAT12 or FAT16 file system: bad media byte");
    // With none that reads, the reason is the first FAT partition's.
    patch(img, 12288 * SECTOR + 21, {0x00}); // partition 5
    patch(img, 18432 * SECTOR + 21, {0x00}); // partition 6
    unmount_all_drives();
    EXPECT_EQ(mount_partition(1, img, 0),
              "'" + img + "' holds no FAT12 or FAT16 partition (partition 1: bad media byte)");
    // A volume without a table has no partition to choose.
    const std::string floppy = image("floppy.img", 1440);
    EXPECT_EQ(mount_partition(1, floppy, 1),
              "'" + floppy + "' has no partition table (it is one FAT volume), so no partition 1");
}

TEST_F(HardDisks, WritingALogicalDriveLeavesEveryByteOutsideItAsItWas) {
    const std::string img = multi_disk();
    const uint64_t first = 18432 * SECTOR, length = 4096 * SECTOR;
    const std::vector<uint8_t> before = outside(img, first, length);
    ASSERT_EQ(mount_partition(1, img, 6), "");
    ASSERT_EQ(make_directory("A:\\SUB", 0), 0);
    // Enough to need clusters all over the partition, the last ones included.
    const std::string big(1900 * 1024, 'x');
    ASSERT_EQ(write_file("A:\\SUB\\BIG.DAT", big), 0);
    ASSERT_EQ(write_file("A:NEW.TXT", "new"), 0);
    ASSERT_EQ(delete_file("A:WHICH.TXT"), 0);
    // No file can grow past the partition's end, only fail there.
    EXPECT_NE(write_file("A:MORE.DAT", std::string(200 * 1024, 'y')), 0);
    unmount_all_drives();
    EXPECT_TRUE(outside(img, first, length) == before);
    EXPECT_EQ(mtype(at(img, 18432), "SUB/BIG.DAT"), big);
    EXPECT_EQ(mtype(at(img, 18432), "NEW.TXT"), "new");
    expect_sound(cut(img, first, length));
}

TEST_F(HardDisks, ABrokenChainKeepsTheDrivesBeforeItAndRefusesThoseBehind) {
    // The first logical drive's table (sector 12288 - 2048) links to the second one's.
    const long link = (12288 - 2048) * SECTOR + 446 + 16;
    const struct {
        const char* broken;
        std::vector<uint8_t> first; // the link's first sector, from the extended partition's
        const char* reason;
    } cases[] = {
        {"loops", {0, 0, 0, 0}, "the chain of logical drives loops back to sector 10240"},
        {"leaves the disk",
         {0x00, 0x80, 0, 0},
         "a link of the chain of logical drives leaves the disk (sector 43008)"},
        {"leaves the extended partition",
         {0x00, 0x38, 0, 0},
         "a link of the chain of logical drives leaves the extended partition (sector 24576)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        const std::string img = multi_disk();
        patch(img, link + 8, c.first);
        unmount_all_drives();
        EXPECT_EQ(mount_partition(1, img, 5), "");
        EXPECT_EQ(read_file("A:WHICH.TXT"), "partition 5");
        EXPECT_EQ(mount_partition(2, img, 6), "'" + img +
                                                  "' has no partition 6 that can be reached "
                                                  "(past partition 5, " +
                                                  c.reason + ")");
    }
}

// A drive that lies over another one, or over a table of the chain, would change it when
// written: the chain ends before it, the drives before it stay.
TEST_F(HardDisks, ALogicalDriveOverAnotherOrOverATableEndsTheChain) {
    const long first_table = (12288 - 2048) * SECTOR + 446;
    const struct {
        const char* what;
        long at;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        // Drive 5's size from 4096 to 8192 sectors: over the second table, at 16384.
        {"over the next table",
         first_table + 12,
         {0x00, 0x20, 0, 0},
         "the chain's table at sector 16384 lies inside logical drive 5"},
        // A third entry of the first table, a drive from sector 13240, inside drive 5.
        {"over drive 5",
         first_table + 32 + 4,
         {0x06, 0, 0, 0, 0xB8, 0x0B, 0, 0, 100, 0, 0, 0},
         "logical drive 6 overlaps logical drive 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string img = multi_disk();
        patch(img, c.at, c.bytes);
        unmount_all_drives();
        EXPECT_EQ(mount_partition(1, img, 5), "");
        EXPECT_EQ(read_file("A:WHICH.TXT"), "partition 5");
        EXPECT_EQ(mount_partition(2, img, 6),
                  "'" + img + "' has no partition 6 that can be reached (past partition 5, " +
                      c.reason + ")");
    }
}

TEST_F(HardDisks, ATableWhoseEntriesDoNotFitTheDiskIsRefused) {
    const struct {
        const char* fault;
        long entry;
        std::vector<uint8_t> first_and_size;
        const char* reason;
    } cases[] = {
        {"overlap", 2, {0x00, 0x0C, 0, 0, 0x00, 0x10, 0, 0}, "entries 1 and 2 overlap"},
        {"past the end",
         2,
         {0x00, 0x70, 0, 0, 0x00, 0x20, 0, 0},
         "entry 2 runs past the disk's end"},
        {"in the table's sector",
         4,
         {0, 0, 0, 0, 0x01, 0, 0, 0},
         "entry 4 starts in the table's own sector"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string img = multi_disk();
        patch(img, 446 + 16 * (c.entry - 1) + 4, {0x06});
        patch(img, 446 + 16 * (c.entry - 1) + 8, c.first_and_size);
        unmount_all_drives();
        EXPECT_EQ(mount_partition(1, img, 0),
                  "'" + img +
                      "' is not a FAT12 or FAT16 disk image: its partition table is not valid: " +
                      c.reason);
    }
}

TEST_F(HardDisks, TwoPartitionsOfOneDiskAreTwoDrivesOfOneRun) {
    const std::string img = multi_disk();
    ASSERT_EQ(mount_partition(1, img, 0), "");
    ASSERT_EQ(mount_partition(2, img, 1), ""); // the same partition: the same volume
    ASSERT_EQ(mount_partition(3, img, 5), ""); // another one, on the same lock
    ASSERT_EQ(write_file("A:ONE.TXT", "one"), 0);
    EXPECT_EQ(read_file("B:ONE.TXT"), "one");
    ASSERT_EQ(write_file("C:FIVE.TXT", "five"), 0);
    drives_forget_media(); // each read afresh
    EXPECT_EQ(read_file("C:FIVE.TXT"), "five");
    ASSERT_EQ(write_file("B:TWO.TXT", "two"), 0);
    EXPECT_EQ(read_file("A:TWO.TXT"), "two");
    unmount_all_drives();
    EXPECT_EQ(mtype(at(img, 2048), "TWO.TXT"), "two");
    EXPECT_EQ(mtype(at(img, 12288), "FIVE.TXT"), "five");
}

TEST_F(HardDisks, APartitionedImageHasTheBiosGeometryAndOneActivePartition) {
    constexpr uint64_t MIB = 1 << 20;
    const struct {
        uint64_t bytes;
        uint32_t heads, cylinders;
        const char* type; // as sfdisk says it
        const char* fat;
    } cases[] = {
        {2 * MIB, 16, 4, "1", "FAT12"},     {20 * MIB, 16, 40, "4", "FAT16"},
        {40 * MIB, 16, 81, "6", "FAT16"},   {504 * MIB, 16, 1024, "6", "FAT16"},
        {505 * MIB, 255, 64, "6", "FAT16"}, {2048 * MIB, 255, 261, "6", "FAT16"},
    };
    MediumOptions partitioned;
    partitioned.partitioned = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes / MIB);
        const std::string img = host(std::to_string(c.bytes / MIB) + "M.img");
        std::string error;
        ASSERT_TRUE(fat_format_image(img, c.bytes, "HARD DISK", &error, nullptr, partitioned))
            << error;
        const uint64_t sectors = uint64_t{c.cylinders} * c.heads * 63;
        EXPECT_EQ(std::filesystem::file_size(img), sectors * SECTOR);
        std::string out;
        ASSERT_EQ(sh("sfdisk -J " + q(img) + " | jq -c '.partitiontable.partitions'", &out), 0)
            << out;
        EXPECT_EQ(out, "[{\"node\":\"" + img +
                           "1\",\"start\":63,\"size\":" + std::to_string(sectors - 63) +
                           ",\"type\":\"" + c.type + "\",\"bootable\":true}]\n");
        // The boot sector's sectors a track, heads, hidden sectors, drive number and type.
        const std::vector<uint8_t> boot = peek(img, 63 * SECTOR, 62);
        auto field = [&](size_t at, size_t n) {
            uint32_t value = 0;
            for (size_t i = n; i-- > 0;)
                value = value << 8 | boot[at + i];
            return value;
        };
        EXPECT_EQ(field(24, 2), 63u);
        EXPECT_EQ(field(26, 2), c.heads);
        EXPECT_EQ(field(28, 4), 63u);
        EXPECT_EQ(field(36, 1), 0x80u);
        EXPECT_EQ(std::string(boot.begin() + 54, boot.begin() + 59), c.fat);
        put(at(img, 63), "HELLO.TXT", "hello");
        EXPECT_EQ(mdir(at(img, 63)), (std::vector<std::string>{"HELLO.TXT"}));
        if (c.bytes <= 40 * MIB) expect_sound(cut(img, 63 * SECTOR, (sectors - 63) * SECTOR));
        // What an empty disk of the size holds, known before it is made.
        EXPECT_EQ(fat_empty_free_bytes(img), fat_fresh_free_bytes(c.bytes, partitioned));
        std::filesystem::remove(img);
    }
}

} // namespace
