// Disk images as drives: formatting and recognising images, the directory services on them
// (entries as on disk, attributes, subdirectories), streams that create, empty, append and read,
// a full disk and a full root directory, deletion, the medium changed from outside, and corrupt
// images that must fail cleanly. Every image written is checked with fsck.fat and mtools.
#include "fat_fixture.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST_F(FatImages, FormatMakesEveryDiskette_AndSensibleHardDisks) {
    const struct {
        uint64_t bytes;
        uint16_t clusters, sectors_per_cluster; // 0: the layout's own choice
        const char* type;
    } cases[] = {
        {368640, 354, 2, "FAT12"},   {737280, 713, 2, "FAT12"},   {1228800, 2371, 1, "FAT12"},
        {1474560, 2847, 1, "FAT12"}, {2949120, 2863, 2, "FAT12"}, {100 * 1024, 0, 0, "FAT12"},
        {10 << 20, 0, 0, "FAT16"},   {64 << 20, 0, 0, "FAT16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string img = host(std::to_string(c.bytes) + ".img");
        std::string error;
        ASSERT_TRUE(fat_format_image(img, c.bytes, &error)) << error;
        EXPECT_EQ(std::filesystem::file_size(img), c.bytes);
        std::vector<uint8_t> type = peek(img, 54, 5);
        EXPECT_EQ(std::string(type.begin(), type.end()), c.type);
        expect_sound(img);
        EXPECT_TRUE(fat_is_image(img));
        // What an empty disk of the size has free: known before it is made, and read off it.
        const uint64_t empty = fat_fresh_free_bytes(c.bytes);
        EXPECT_EQ(fat_empty_free_bytes(img), empty);
        put(img, "HELLO.TXT", "hello");
        EXPECT_EQ(mtype(img, "HELLO.TXT"), "hello");
        unmount_all_drives();
        mount_image(1, img);
        DiskFree f;
        get_disk_free(1, &f);
        EXPECT_EQ(f.bytes_per_sector, 512);
        if (c.clusters) {
            EXPECT_EQ(f.total_clusters, c.clusters);
            EXPECT_EQ(f.sectors_per_cluster, c.sectors_per_cluster);
        }
        EXPECT_EQ(f.available_clusters, f.total_clusters - 1); // HELLO.TXT takes one
        EXPECT_EQ(uint64_t{f.total_clusters} * f.sectors_per_cluster * f.bytes_per_sector, empty);
        EXPECT_EQ(read_file("A:HELLO.TXT"), "hello");
    }
}

TEST_F(FatImages, FormatRefusesWhatItCannotMake) {
    std::string error;
    file("there.img", "keep");
    EXPECT_FALSE(fat_format_image(host("there.img"), 1474560, &error));
    EXPECT_EQ(content("there.img"), "keep");
    for (uint64_t bytes :
         {uint64_t{0}, uint64_t{1000}, uint64_t{4096}, uint64_t{1474561}, uint64_t{4} << 30}) {
        error.clear();
        EXPECT_FALSE(fat_format_image(host("bad.img"), bytes, &error)) << bytes;
        EXPECT_EQ(fat_fresh_free_bytes(bytes), 0u) << bytes;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_FALSE(exists("bad.img")) << bytes;
    }
    EXPECT_FALSE(fat_format_image(host("no/such/dir.img"), 1474560, &error));
}

TEST_F(FatImages, OnlyFat12AndFat16ImagesMount) {
    std::string good = image("good.img", 1440);
    std::string fat32 = image("fat32.img", 40000, "-F 32");
    std::string cut = image("cut.img", 1440);
    std::filesystem::resize_file(cut, 100 * 1024);
    std::string big_sectors = image("sectors.img", 1440);
    patch(big_sectors, 11, {0x00, 0x03}); // 768-byte sectors
    std::string no_table = image("notable.img", 1440);
    patch(no_table, 22, {0x00, 0x00});
    file("text.img", std::string(2000, 'x'));
    file("empty.img", "");
    dir("folder");
    EXPECT_TRUE(fat_is_image(good));
    for (std::string rel : {"fat32.img", "cut.img", "sectors.img", "notable.img", "text.img",
                            "empty.img", "folder", "missing.img"}) {
        SCOPED_TRACE(rel);
        EXPECT_FALSE(fat_is_image(host(rel)));
        if (rel == "folder") continue;
        std::string error;
        EXPECT_FALSE(mount_drive(1, host(rel), &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    std::string error;
    mount_image(2, good);
    EXPECT_FALSE(set_drive_capacity(2, 368640, &error)); // its size is its own
    EXPECT_NE(error.find("image"), std::string::npos);
}

TEST_F(FatImages, APartitionedHardDiskUsesItsFirstFatPartition) {
    std::string img = host("disk.img");
    file("disk.img");
    std::filesystem::resize_file(img, 8 << 20);
    std::string out;
    ASSERT_EQ(sh("mkfs.fat --invariant --offset 2048 " + q(img) + " 6144", &out), 0) << out;
    // One partition of type 0x06 from sector 2048, 12288 sectors long, after an unused one.
    patch(img, 446 + 16 + 4, {0x06, 0, 0, 0, 0x00, 0x08, 0, 0, 0x00, 0x30, 0, 0});
    patch(img, 510, {0x55, 0xAA});
    std::string part = img + "@@1M";
    put(part, "IN.TXT", "inside");
    EXPECT_TRUE(fat_is_image(img));
    mount_image(1, img);
    EXPECT_EQ(read_file("A:IN.TXT"), "inside");
    ASSERT_EQ(write_file("A:NEW.TXT", "new"), 0);
    EXPECT_EQ(mtype(part, "NEW.TXT"), "new");
    EXPECT_EQ(peek(img, 0, 446), std::vector<uint8_t>(446, 0)); // the table's sector untouched
    std::vector<uint8_t> fs = peek(img, 1 << 20, 6144 * 1024);
    std::ofstream(host("part.img"), std::ios::binary)
        .write(reinterpret_cast<const char*>(fs.data()), static_cast<long>(fs.size()));
    expect_sound(host("part.img"));
    // Without a FAT partition in its table, the disk is refused.
    unmount_all_drives();
    patch(img, 446 + 16 + 4, {0x83});
    std::string error;
    EXPECT_FALSE(mount_drive(1, img, &error));
    EXPECT_FALSE(fat_is_image(img));
}

TEST_F(FatImages, SearchListsNormalAndReadOnlyFilesInTheirOrderOnDisk) {
    std::string img = image("a.img", 1440, "-n MYLABEL");
    put(img, "ZED.TXT", "z");
    put(img, "Long File Name.txt", "long");
    put(img, "lower.txt", "l"); // an 8.3 name in lower case: the flag byte says so, nothing else
    put(img, "HIDDEN.TXT", "h");
    put(img, "SYSTEM.TXT", "s");
    put(img, "RO.TXT", "r");
    put(img, "GONE.TXT", "g");
    put(img, "ABC.TXT", "abc");
    mtools("mmd", img, "::DIR.TXT");
    mtools("mattrib", img, "+h ::HIDDEN.TXT");
    mtools("mattrib", img, "+s ::SYSTEM.TXT");
    mtools("mattrib", img, "+r ::RO.TXT");
    mtools("mdel", img, "::GONE.TXT");
    mount_image(1, img);
    EXPECT_EQ(listing("A:*.*"), (std::vector<std::string>{"ZED.TXT", "LONGFI~1.TXT", "LOWER.TXT",
                                                          "RO.TXT", "ABC.TXT"}));
    EXPECT_EQ(listing("A:MYLABEL"), std::vector<std::string>{});
    EXPECT_EQ(listing("A:?O*.TXT"),
              (std::vector<std::string>{"LONGFI~1.TXT", "LOWER.TXT", "RO.TXT"}));
    EXPECT_EQ(read_file("A:lower.txt"), "l");
    EXPECT_EQ(read_file("A:LONGFI~1.TXT"), "long");
    FindRecord r;
    ASSERT_EQ(find_first("A:ABC.TXT", &r, 0), 0);
    EXPECT_EQ(r.size, 3);
    // Asked for, hidden and system files are there too; directories and labels never are.
    std::vector<std::string> all;
    for (int e = find_first("A:*.*", &r, 0x06); e == 0; e = find_next(&r))
        all.push_back(r.name);
    EXPECT_EQ(all.size(), 7u);
    // A new file takes the first free entry: the one GONE.TXT left.
    ASSERT_EQ(write_file("A:NEW.TXT", "new"), 0);
    EXPECT_EQ(listing("A:*.*").back(), "ABC.TXT");
    EXPECT_EQ(listing("A:*.*")[4], "NEW.TXT");
    // Long-name slots are skipped, never written: the long name stays whole.
    EXPECT_EQ(mdir(img)[1], "Long File Name.txt");
    expect_sound(img);
    // Deleted, such a file takes its long name along, so that no orphaned part is left.
    EXPECT_EQ(delete_file("A:LONGFI~1.TXT"), 0);
    EXPECT_EQ(mdir(img)[1], "lower.txt");
    expect_sound(img);
}

TEST_F(FatImages, EscapedAndStrayEntriesStayWhereTheyAre) {
    std::string img = image("a.img", 1440);
    put(img, "ONE.TXT", "1");
    put(img, "TWO.TXT", "2");
    put(img, "THREE.TXT", "3");
    // TWO.TXT's name begins with 0x05, the escape of a name that begins with 0xE5: no deleted
    // entry, no end of the directory, but a file whose name begins with 0xE5 (in 437 a small
    // sigma): listed as it is, and found by its capital 0xE4 too.
    patch(img, FLOPPY_ROOT + 32, {0x05});
    // Bytes after the end mark are not entries.
    patch(img, FLOPPY_ROOT + 4 * 32, {0x00});
    patch(img, FLOPPY_ROOT + 5 * 32, {'S', 'T', 'R', 'A', 'Y', ' ', ' ', ' ', 'T', 'X', 'T'});
    mount_image(1, img);
    EXPECT_EQ(listing("A:*.*"), (std::vector<std::string>{"ONE.TXT", "\xE5WO.TXT", "THREE.TXT"}));
    EXPECT_EQ(read_file("A:\xE5WO.TXT"), "2");
    EXPECT_EQ(read_file("A:\xE4WO.TXT"), "2");
    ASSERT_EQ(write_file("A:NEW.TXT", "new"), 0);
    ASSERT_EQ(write_file("A:NEWER.TXT", "newer"), 0);
    EXPECT_EQ(listing("A:*.*"), (std::vector<std::string>{"ONE.TXT", "\xE5WO.TXT", "THREE.TXT",
                                                          "NEW.TXT", "NEWER.TXT"}));
    EXPECT_EQ(peek(img, FLOPPY_ROOT + 32, 1)[0], 0x05);
    EXPECT_EQ(mtype(img, "NEWER.TXT"), "newer");
    expect_sound(img);
}

TEST_F(FatImages, SubdirectoriesAndCurrentDirectories) {
    std::string img = image("a.img", 1440);
    mtools("mmd", img, "::SUB ::SUB/DEEP");
    put(img, "SUB/IN.TXT", "in");
    mount_image(1, img);
    mount(3, "c");
    ASSERT_EQ(change_directory("A:\\SUB\\DEEP"), 0);
    char dir[64];
    ASSERT_EQ(get_current_directory(1, dir), 0);
    EXPECT_STREQ(dir, "SUB\\DEEP");
    EXPECT_EQ(listing("A:..\\*.*"), std::vector<std::string>{"IN.TXT"});
    EXPECT_NE(change_directory("A:\\SUB\\IN.TXT"), 0); // a file is no directory
    EXPECT_NE(change_directory("A:\\NONE"), 0);
    // A directory grows by a cluster when its clusters are full; one sector holds 16 entries.
    for (int i = 0; i < 40; ++i) {
        std::string path = "A:F" + std::to_string(i) + ".TXT";
        ASSERT_EQ(write_file(path.c_str(), std::to_string(i)), 0) << i;
    }
    EXPECT_EQ(listing("A:*.*").size(), 40u);
    EXPECT_EQ(mdir(img, "SUB/DEEP").size(), 40u);
    EXPECT_EQ(mtype(img, "SUB/DEEP/F39.TXT"), "39");
    expect_sound(img);
}

TEST_F(FatImages, StreamsCreateEmptyAppendAndReadAcrossScatteredClusters) {
    std::string img = image("a.img", 1440);
    put(img, "A.BIN", std::string(3000, 'a'));
    put(img, "B.BIN", std::string(3000, 'b'));
    put(img, "C.BIN", std::string(3000, 'c'));
    mtools("mdel", img, "::B.BIN");
    mount_image(1, img);
    uint32_t before = free_bytes(1);
    // The new file takes B's clusters first, then continues after C: a chain with a gap.
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>(i * 7 + i / 251);
    ASSERT_EQ(write_file("A:BIG.BIN", big), 0);
    EXPECT_EQ(mtype(img, "BIG.BIN"), big);
    EXPECT_EQ(read_file("A:BIG.BIN"), big);
    EXPECT_EQ(free_bytes(1), before - 200192);
    // Emptied and written again: the old chain is freed first.
    ASSERT_EQ(write_file("A:BIG.BIN", "small"), 0);
    EXPECT_EQ(free_bytes(1), before - 512);
    // Appended, through the slack of the last cluster and on.
    ASSERT_EQ(write_file("A:BIG.BIN", std::string(1000, 'x'), "ab"), 0);
    ASSERT_EQ(write_file("A:NEW.BIN", "new", "ab"), 0);
    EXPECT_EQ(mtype(img, "BIG.BIN"), "small" + std::string(1000, 'x'));
    EXPECT_EQ(mtype(img, "NEW.BIN"), "new");
    EXPECT_EQ(mtype(img, "C.BIN"), std::string(3000, 'c'));
    // Names that are not 8.3, and a read of a file that is not there, fail.
    Stream s = open_stream("A:TOOLONGNAME.TXT", "w+b");
    EXPECT_FALSE(stream_is_open(&s));
    s = open_stream("A:NONE.TXT", "rb");
    EXPECT_FALSE(stream_is_open(&s));
    // One writer at a time, and no reader beside it.
    Stream w = open_stream("A:NEW.BIN", "ab");
    ASSERT_TRUE(stream_is_open(&w));
    EXPECT_FALSE(stream_is_open(&(s = open_stream("A:NEW.BIN", "w+b"))));
    EXPECT_FALSE(stream_is_open(&(s = open_stream("A:NEW.BIN", "rb"))));
    EXPECT_NE(delete_file("A:NEW.BIN"), 0);
    close_stream(&w);
    // The time of the close is in the entry.
    std::vector<uint8_t> entry = peek(img, FLOPPY_ROOT + 32, 32); // BIG.BIN took B's entry
    ASSERT_EQ(std::memcmp(entry.data(), "BIG     BIN", 11), 0);
    std::time_t now = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&now, &t);
    EXPECT_EQ(entry[25] >> 1, t.tm_year - 80);
    expect_sound(img);
}

TEST_F(FatImages, SameFileIsTheSameEntryOfTheSameMedium) {
    std::string img = image("a.img", 1440);
    std::string other = image("b.img", 1440);
    put(img, "X.TXT", "x");
    put(img, "Y.TXT", "y");
    put(other, "X.TXT", "x");
    mount_image(1, img);
    mount_image(2, other);
    EXPECT_EQ(same_file("A:X.TXT", "A:\\x.txt"), 1);
    EXPECT_EQ(same_file("A:X.TXT", "A:Y.TXT"), 0);
    EXPECT_EQ(same_file("A:X.TXT", "B:X.TXT"), 0);
}

TEST_F(FatImages, OneImageOnTwoDrivesIsOneMedium) {
    std::string img = image("a.img", 360);
    mount_image(1, img);
    mount_image(2, img);
    ASSERT_EQ(write_file("A:ONE.BIN", std::string(100000, '1')), 0);
    EXPECT_EQ(free_bytes(2), free_bytes(1));
    ASSERT_EQ(write_file("B:TWO.BIN", std::string(100000, '2')), 0);
    EXPECT_EQ(mtype(img, "ONE.BIN"), std::string(100000, '1'));
    EXPECT_EQ(mtype(img, "TWO.BIN"), std::string(100000, '2'));
    expect_sound(img);
}

TEST_F(FatImages, ReadOnlyFilesAndImagesRefuseChanges) {
    std::string img = image("a.img", 1440);
    put(img, "RO.TXT", "keep");
    put(img, "RW.TXT", "rw");
    mtools("mattrib", img, "+r ::RO.TXT");
    mount_image(1, img);
    EXPECT_NE(delete_file("A:RO.TXT"), 0);
    EXPECT_EQ(write_file("A:RO.TXT", "x"), -2);
    EXPECT_EQ(write_file("A:RO.TXT", "x", "ab"), -2);
    EXPECT_EQ(mtype(img, "RO.TXT"), "keep");
    EXPECT_EQ(delete_file("A:RW.TXT"), 0);
    EXPECT_NE(delete_file("A:RW.TXT"), 0);
    EXPECT_EQ(mdir(img), std::vector<std::string>{"RO.TXT"});
    expect_sound(img);
    // An image without owner-write permission is a write-protected diskette, also for root: it
    // can be read, and every write is refused before anything reaches it.
    put(img, "RW.TXT", "rw");
    std::filesystem::permissions(img, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_write |
                                          std::filesystem::perms::others_write);
    std::string before = content("a.img");
    unmount_all_drives();
    mount_image(1, img);
    EXPECT_EQ(read_file("A:RO.TXT"), "keep");
    EXPECT_EQ(write_file("A:NEW.TXT", "x"), -2);
    EXPECT_EQ(write_file("A:RW.TXT", "x"), -2);
    EXPECT_EQ(write_file("A:RW.TXT", "x", "ab"), -2);
    EXPECT_NE(delete_file("A:RW.TXT"), 0);
    // No name is in the way of a new directory there: it cannot be made (not 5).
    EXPECT_EQ(make_directory("A:\\NEWDIR", -1), DOS_GENERAL_FAILURE);
    EXPECT_EQ(make_directory("A:\\RW.TXT", -1), DOS_ACCESS_DENIED);
    unmount_all_drives();
    EXPECT_EQ(content("a.img"), before);
}

// The lock that another process would take on the image, from a descriptor of its own; 0 when
// it gets it.
int lock_from_elsewhere(const std::string& img, int how, int* fd) {
    *fd = ::open(img.c_str(), O_RDONLY | O_CLOEXEC);
    return ::flock(*fd, how | LOCK_NB);
}

TEST_F(FatImages, AnImageIsLockedForAsLongAsItIsMounted) {
    std::string img = image("a.img", 360);
    put(img, "X.TXT", "x");
    const struct {
        const char* what;
        std::filesystem::perms mode;
        int held_elsewhere;      // the lock that another process holds, 0 for none
        bool mounts;             // whether the mount then succeeds
        int other_gets_after;    // a lock that another process can still take, once mounted
        int other_refused_after; // one that it cannot
    } cases[] = {
        {"writable", std::filesystem::perms::owner_all, 0, true, 0, LOCK_SH},
        {"writable, held shared", std::filesystem::perms::owner_all, LOCK_SH, false, 0, 0},
        {"writable, held exclusive", std::filesystem::perms::owner_all, LOCK_EX, false, 0, 0},
        {"write-protected", std::filesystem::perms::owner_read, 0, true, LOCK_SH, LOCK_EX},
        {"write-protected, held shared", std::filesystem::perms::owner_read, LOCK_SH, true, LOCK_SH,
         LOCK_EX},
        {"write-protected, held exclusive", std::filesystem::perms::owner_read, LOCK_EX, false, 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::permissions(img, c.mode);
        int held = -1, other = -1;
        if (c.held_elsewhere) {
            ASSERT_EQ(lock_from_elsewhere(img, c.held_elsewhere, &held), 0);
        }
        std::string error;
        EXPECT_EQ(mount_drive(1, img, &error), c.mounts);
        if (!c.mounts) {
            EXPECT_EQ(error, "'" + std::filesystem::canonical(img).string() +
                                 "': used by another process");
        } else {
            EXPECT_EQ(listing("A:*.*"), std::vector<std::string>{"X.TXT"});
            if (c.other_gets_after) {
                EXPECT_EQ(lock_from_elsewhere(img, c.other_gets_after, &other), 0);
                ::close(other);
            }
            EXPECT_NE(lock_from_elsewhere(img, c.other_refused_after, &other), 0);
            EXPECT_EQ(errno, EWOULDBLOCK);
            ::close(other);
        }
        if (held >= 0) ::close(held);
        // Let go with the medium: another process can then have it.
        unmount_all_drives();
        EXPECT_EQ(lock_from_elsewhere(img, LOCK_EX, &other), 0);
        ::close(other);
    }
    std::filesystem::permissions(img, std::filesystem::perms::owner_all);
}

// Hidden and system entries are not replaced nor appended to, as the old machine's create service
// refused them; an archive bit is no bar.
TEST_F(FatImages, HiddenAndSystemEntriesAreNeverWritten) {
    std::string img = image("a.img", 1440);
    for (const char* name : {"HID.TXT", "SYS.TXT", "ARC.TXT"})
        put(img, name, "keep");
    mtools("mattrib", img, "+h ::HID.TXT");
    mtools("mattrib", img, "+s ::SYS.TXT");
    mtools("mattrib", img, "+a ::ARC.TXT");
    mount_image(1, img);
    for (const char* path : {"A:HID.TXT", "A:SYS.TXT"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_file(path), "keep");
        EXPECT_EQ(write_file(path, "x"), -2);
        EXPECT_EQ(write_file(path, "x", "ab"), -2);
    }
    EXPECT_EQ(write_file("A:ARC.TXT", "+", "ab"), 0);
    drives_forget_media();
    EXPECT_EQ(mtype(img, "HID.TXT"), "keep");
    EXPECT_EQ(mtype(img, "SYS.TXT"), "keep");
    EXPECT_EQ(mtype(img, "ARC.TXT"), "keep+");
    expect_sound(img);
}

// A host file that is a disk image the run holds is never written as a file, by any name that
// reaches it: the volume over it would be overwritten beneath its table and directories.
TEST_F(FatImages, AHeldImageIsNeverOpenedForWritingOnTheHost) {
    dir("b");
    std::string img = image("b/BACKUP.IMG", 360);
    put(img, "KEEP.TXT", "keep");
    ASSERT_EQ(::symlink("BACKUP.IMG", host("b/LINK.IMG").c_str()), 0);
    ASSERT_EQ(::link(img.c_str(), host("b/HARD.IMG").c_str()), 0);
    std::string before = content("b/BACKUP.IMG");
    mount_image(1, img);
    mount(2, "b");
    for (const char* name : {"B:BACKUP.IMG", "B:backup.img", "B:LINK.IMG", "B:HARD.IMG"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_file(name, "x"), -2);
        EXPECT_EQ(write_file(name, "x", "ab"), -2);
        EXPECT_EQ(read_file(name).size(), before.size()); // reading it is no harm
        EXPECT_NE(delete_file(name), 0);                  // nor is it deleted
    }
    EXPECT_EQ(content("b/BACKUP.IMG"), before);
    EXPECT_EQ(read_file("A:KEEP.TXT"), "keep");

    // Still held while a stream keeps its volume, after the drive has let go of it.
    Stream s = open_stream("A:KEEP.TXT", "rb");
    ASSERT_TRUE(stream_is_open(&s));
    mount(1, "b");
    EXPECT_EQ(write_file("B:BACKUP.IMG", "x"), -2);
    EXPECT_EQ(close_stream(&s), 0);
    // Held no more, it is a file like any other.
    EXPECT_EQ(write_file("B:BACKUP.IMG", "x"), 0);
    EXPECT_EQ(content("b/BACKUP.IMG"), "x");
}

TEST_F(FatImages, AFullDiskFailsAtTheFirstByteThatDoesNotFit) {
    std::string img = image("a.img", 360);
    put(img, "OLD.TXT", "old");
    mount_image(1, img);
    uint32_t room = free_bytes(1) + 1024 - 3; // and the rest of OLD.TXT's cluster
    Stream s = open_stream("A:OLD.TXT", "ab");
    ASSERT_TRUE(stream_is_open(&s));
    uint32_t written = 0;
    while (write_byte(&s, static_cast<unsigned char>(written)) == 1)
        ++written;
    EXPECT_EQ(written, room);
    EXPECT_EQ(close_stream(&s), 0); // what was written is all in
    EXPECT_EQ(free_bytes(1), 0u);
    EXPECT_EQ(mtype(img, "OLD.TXT").size(), 3 + room);
    // Nothing more fits, but an empty file still does.
    EXPECT_EQ(write_file("A:NEW.TXT", "x"), -3);
    EXPECT_EQ(write_file("A:EMPTY.TXT", ""), 0);
    expect_sound(img);
    // Freed space is there again.
    EXPECT_EQ(delete_file("A:OLD.TXT"), 0);
    EXPECT_EQ(write_file("A:NEW.TXT", "x"), 0);
    expect_sound(img);
}

TEST_F(FatImages, AFullRootDirectoryFailsTheOpen) {
    std::string img = image("a.img", 360); // 112 root entries
    mount_image(1, img);
    for (int i = 0; i < 112; ++i) {
        std::string path = "A:F" + std::to_string(i);
        ASSERT_EQ(write_file(path.c_str(), "x"), 0) << i;
    }
    Stream s = open_stream("A:ONEMORE", "w+b");
    EXPECT_FALSE(stream_is_open(&s));
    EXPECT_EQ(write_file("A:F7", "again"), 0); // an existing one can still be written
    EXPECT_EQ(mdir(img).size(), 112u);
    EXPECT_EQ(mtype(img, "F7"), "again");
    expect_sound(img);
}

TEST_F(FatImages, DirectoryEntries_TheRootIsFixed_ASubdirectoryGrowsWhileAClusterIsFree) {
    std::string img = image("a.img", 360); // 112 root entries, 1024-byte clusters of 32
    mtools("mmd", img, "::SUB");
    mount_image(1, img);
    mount(3, "c");
    DirectoryEntries e{};
    char dir[80];
    ASSERT_EQ(get_directory_entries("A:X.TXT", &e, dir), 1);
    EXPECT_STREQ(dir, "A:\\");
    EXPECT_EQ(e.held, 112u);
    EXPECT_EQ(e.free, 111u); // SUB takes one
    for (int i = 0; i < 111; ++i)
        ASSERT_EQ(write_file(("A:F" + std::to_string(i)).c_str(), "x"), 0) << i;
    ASSERT_EQ(get_directory_entries("A:\\ONEMORE", &e, dir), 1);
    EXPECT_EQ(e.free, 0u);
    EXPECT_FALSE(e.growing);
    EXPECT_EQ(entry_exists("A:F7"), 1); // replaced in place, it takes no new entry
    EXPECT_EQ(entry_exists("A:ONEMORE"), 0);

    // SUB's one cluster holds "." and ".." and 30 files; then it grows into free clusters.
    ASSERT_EQ(get_directory_entries("A:\\SUB\\X", &e, dir), 1);
    EXPECT_STREQ(dir, "A:\\SUB");
    DiskFree f{};
    get_disk_free(1, &f);
    EXPECT_EQ(e.held, 32u);
    EXPECT_EQ(e.free, 30u + f.available_clusters * 32u);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(write_file(("A:\\SUB\\G" + std::to_string(i)).c_str(), "x"), 0) << i;
    get_disk_free(1, &f);
    ASSERT_EQ(get_directory_entries("A:\\SUB\\X", &e, dir), 1);
    EXPECT_EQ(e.free, f.available_clusters * 32u);
    EXPECT_TRUE(e.growing);
    // A host folder always has room: no figures.
    EXPECT_EQ(get_directory_entries("C:X", &e, dir), 0);
    expect_sound(img);
}

TEST_F(FatImages, ForgottenAndRemountedMediaAreReadAfresh) {
    std::string img = image("a.img", 1440);
    std::string next = image("b.img", 360);
    put(next, "NEXT.TXT", "next");
    mtools("mmd", img, "::SUB");
    mount_image(1, img);
    ASSERT_EQ(change_directory("A:\\SUB"), 0);
    uint32_t before = free_bytes(1);
    put(img, "OUTSIDE.TXT", std::string(5000, 'o')); // changed behind the drive's back
    drives_forget_media();
    EXPECT_EQ(free_bytes(1), before - 5120);
    EXPECT_EQ(listing("A:\\*.*"), std::vector<std::string>{"OUTSIDE.TXT"});
    // Remounting puts another medium in, its root current; a stream open on the old one stays
    // on the old one.
    Stream s = open_stream("A:\\OUTSIDE.TXT", "rb");
    ASSERT_TRUE(stream_is_open(&s));
    mount_image(1, next);
    char dir[64];
    ASSERT_EQ(get_current_directory(1, dir), 0);
    EXPECT_STREQ(dir, "");
    EXPECT_EQ(listing("A:*.*"), std::vector<std::string>{"NEXT.TXT"});
    std::string text;
    unsigned char c;
    while (read_byte(&s, &c) == 1)
        text += static_cast<char>(c);
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(text, std::string(5000, 'o'));
    // A medium that is gone makes the services fail, not crash.
    std::filesystem::remove(next);
    drives_forget_media();
    EXPECT_EQ(listing("A:*.*"), std::vector<std::string>{});
    EXPECT_EQ(free_bytes(1), 0u);
    EXPECT_EQ(write_file("A:X.TXT", "x"), -2);
}

TEST_F(FatImages, CorruptImagesFailCleanly) {
    const struct {
        const char* what;
        long offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // A.TXT takes clusters 2 to 5 (2000 bytes), SUB cluster 6.
        {"chain loops back", FLOPPY_FAT + 6, {0x03, 0xF0}}, // cluster 4 -> 3
        {"chain runs into a free cluster", FLOPPY_FAT + 4, {0x00, 0x00}},
        {"chain leaves the disk", FLOPPY_FAT + 3, {0xF0, 0xFF}},
        {"start cluster out of range", FLOPPY_ROOT + 26, {0xFF, 0x7F}},
        {"size beyond the chain", FLOPPY_ROOT + 28, {0x00, 0x00, 0x10, 0x00}},
        {"directory loops", FLOPPY_FAT + 9, {0x06, 0xF0}}, // cluster 6 -> 6
        {"directory start out of range", FLOPPY_ROOT + 32 + 26, {0x00, 0xF0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unmount_all_drives();
        std::filesystem::remove(host("a.img"));
        std::string img = image("a.img", 1440);
        put(img, "A.TXT", std::string(2000, 'a'));
        mtools("mmd", img, "::SUB");
        put(img, "SUB/IN.TXT", "in");
        patch(img, c.offset, c.bytes);
        mount_image(1, img);
        // Whatever is broken, every service ends and stays inside the image.
        std::string text = read_file("A:A.TXT");
        EXPECT_LE(text.size(), 2000u);
        listing("A:\\SUB\\*.*");
        change_directory("A:\\SUB");
        write_file("A:\\SUB\\NEW.TXT", "new");
        write_file("A:A.TXT", "more", "ab");
        delete_file("A:A.TXT");
        free_bytes(1);
        EXPECT_EQ(std::filesystem::file_size(img), 1474560u);
    }
}

// A directory whose chain breaks off after its first cluster (into a free cluster, back onto
// itself) or has no first cluster at all: its entries before the break are listed and read, the
// directory says why it is not whole, and nothing is written into it.
TEST_F(FatImages, ABrokenDirectoryChainGivesWhatLiesBeforeTheBreak) {
    std::string img = image("a.img", 1440);
    mtools("mmd", img, "::SUB");
    for (int i = 10; i < 30; ++i) // 20 entries and "." and "..": two clusters of 16
        put(img, "SUB/F" + std::to_string(i) + ".TXT", std::to_string(i));
    const std::vector<uint8_t> sub_entry = peek(img, FLOPPY_ROOT, 32);
    const uint32_t first = sub_entry[26] | sub_entry[27] << 8;
    std::vector<uint8_t> pristine = peek(img, 0, 1474560);
    // Cluster C's 12 bits in the first table to VALUE.
    auto set_fat = [&](uint32_t c, uint32_t value) {
        const long at = FLOPPY_FAT + c + c / 2;
        std::vector<uint8_t> pair = peek(img, at, 2);
        uint32_t both = pair[0] | pair[1] << 8;
        both = c & 1 ? (both & 0x000F) | value << 4 : (both & 0xF000) | value;
        patch(img, at, {static_cast<uint8_t>(both), static_cast<uint8_t>(both >> 8)});
    };
    std::vector<std::string> before_break;
    for (int i = 10; i < 24; ++i)
        before_break.push_back("F" + std::to_string(i) + ".TXT");
    const struct {
        const char* what;
        uint32_t next; // what the first cluster leads to; 0 with START_NONE: no first cluster
        bool start_none;
        const char* fault;
        size_t listed;
    } cases[] = {
        {"into a free cluster", 0, false, "its cluster chain is broken", 14},
        {"back onto itself", first, false, "its cluster chain loops", 14},
        {"no first cluster", 0, true, "its cluster chain is broken", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unmount_all_drives();
        patch(img, 0, pristine);
        if (c.start_none)
            patch(img, FLOPPY_ROOT + 26, {0xFF, 0x0F});
        else
            set_fat(first, c.next);
        const std::vector<uint8_t> damaged = peek(img, 0, 1474560);
        mount_image(1, img);
        const std::vector<std::string> listed = listing("A:\\SUB\\*.*");
        EXPECT_EQ(listed,
                  std::vector<std::string>(before_break.begin(), before_break.begin() + c.listed));
        if (c.listed > 0) {
            EXPECT_EQ(read_file("A:\\SUB\\F12.TXT"), "12");
        }
        std::vector<DirectoryRecord> subdirectories;
        DirectoryRecord self;
        EXPECT_EQ(list_directories("A:\\SUB\\", &subdirectories, &self), 0);
        EXPECT_EQ(self.fault, c.fault);
        EXPECT_FALSE(self.on_host);
        EXPECT_NE(write_file("A:\\SUB\\NEW.TXT", "new"), 0);
        EXPECT_NE(write_file("A:\\SUB\\F12.TXT", "over"), 0);
        EXPECT_NE(delete_file("A:\\SUB\\F12.TXT"), 0);
        EXPECT_NE(make_directory("A:\\SUB\\NEW", -1), 0);
        unmount_all_drives();
        EXPECT_TRUE(peek(img, 0, 1474560) == damaged) << "the image was written";
    }
    // The sound directory says nothing.
    patch(img, 0, pristine);
    mount_image(1, img);
    std::vector<DirectoryRecord> subdirectories;
    DirectoryRecord self;
    EXPECT_EQ(list_directories("A:\\SUB\\", &subdirectories, &self), 0);
    EXPECT_EQ(self.fault, "");
    EXPECT_EQ(listing("A:\\SUB\\*.*").size(), 20u);
}

TEST_F(FatImages, RandomlyDamagedImagesNeverCrashOrGrow) {
    std::string img = image("a.img", 360);
    put(img, "A.TXT", std::string(5000, 'a'));
    put(img, "B.TXT", std::string(700, 'b'));
    mtools("mmd", img, "::SUB");
    put(img, "SUB/IN.TXT", std::string(3000, 'i'));
    std::vector<uint8_t> pristine = peek(img, 0, 368640);
    std::srand(7);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        unmount_all_drives();
        patch(img, 0, pristine);
        // The boot sector, both tables, the root directory and the first clusters.
        for (int i = 0; i < 6; ++i)
            patch(img, std::rand() % (20 * 512), {static_cast<uint8_t>(std::rand())});
        std::string error;
        if (!mount_drive(1, img, &error)) continue;
        for (const std::string& name : listing("A:*.*"))
            read_file(("A:" + name).c_str());
        listing("A:\\SUB\\*.*");
        read_file("A:\\SUB\\IN.TXT");
        write_file("A:\\SUB\\NEW.TXT", std::string(3000, 'n'));
        write_file("A:B.TXT", std::string(3000, 'm'), "ab");
        write_file("A:C.TXT", "c");
        delete_file("A:A.TXT");
        free_bytes(1);
        EXPECT_EQ(std::filesystem::file_size(img), 368640u);
    }
}

} // namespace
