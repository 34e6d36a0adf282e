// Image drives under the writes that put a file system most at risk: several streams writing
// at once, appends at every cluster boundary, table copies other than two, growing directories
// over stale data or up to the most entries they hold, a disk that fills inside one write-out
// and an image mounted again while a stream still writes it; every image is checked with
// fsck.fat and read back with mtools afterwards.
#include "fat_fixture.h"

#include <cstring>

#include "platform/stream.h"

namespace {

std::string pattern_text(size_t n, int seed) {
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(i * 31 + seed + i / 509);
    return text;
}

const unsigned char* bytes_of(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

TEST_F(FatImages, InterleavedWritersOnEveryLayout) {
    const struct {
        const char* options;
        int kib;
    } layouts[] = {{"", 1440}, {"-f 1", 720}, {"-F 16 -s 4", 20000}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.options);
        unmount_all_drives();
        std::filesystem::remove(host("a.img"));
        std::string img = image("a.img", l.kib, l.options);
        mtools("mmd", img, "::SUB");
        mount_image(1, img);
        StreamOpening a = drive_open_stream("A:ONE.BIN", "w+b");
        StreamOpening b = drive_open_stream("A:\\SUB\\TWO.BIN", "w+b");
        ASSERT_NE(a.ops, nullptr);
        ASSERT_NE(b.ops, nullptr);
        std::string one = pattern_text(70001, 1), two = pattern_text(50003, 2);
        for (size_t at = 0; at < one.size() || at < two.size(); at += 3001) {
            if (at < one.size()) {
                ASSERT_TRUE(a.ops->write(a.handle, bytes_of(one) + at,
                                         std::min<size_t>(3001, one.size() - at)));
            }
            if (at < two.size()) {
                ASSERT_TRUE(b.ops->write(b.handle, bytes_of(two) + at,
                                         std::min<size_t>(3001, two.size() - at)));
            }
        }
        EXPECT_EQ(a.ops->close(a.handle), 0);
        EXPECT_EQ(b.ops->close(b.handle), 0);
        EXPECT_TRUE(mtype(img, "ONE.BIN") == one);
        EXPECT_TRUE(mtype(img, "SUB/TWO.BIN") == two);
        expect_sound(img);
    }
}

TEST_F(FatImages, AppendsAtEveryClusterBoundary) {
    std::string img = image("a.img", 1440); // clusters of 512 bytes
    put(img, "EMPTY.TXT", "");
    put(img, "FULL.TXT", std::string(1024, 'f'));
    put(img, "PART.TXT", std::string(700, 'p'));
    mount_image(1, img);
    for (const char* name : {"EMPTY.TXT", "FULL.TXT", "PART.TXT"}) {
        SCOPED_TRACE(name);
        std::string before = mtype(img, name);
        std::string path = std::string("A:") + name;
        ASSERT_EQ(write_file(path.c_str(), std::string(1, 'x'), "ab"), 0);
        ASSERT_EQ(write_file(path.c_str(), std::string(1023, 'y'), "ab"), 0);
        EXPECT_EQ(mtype(img, name), before + "x" + std::string(1023, 'y'));
    }
    expect_sound(img);
}

TEST_F(FatImages, GrownDirectoriesDoNotShowStaleData) {
    std::string img = image("a.img", 1440);
    mtools("mmd", img, "::SUB");
    // Old data in every free cluster, as a used diskette has.
    std::vector<uint8_t> junk(1474560 - FLOPPY_DATA - 1024, 'J');
    patch(img, FLOPPY_DATA + 1024, junk);
    mount_image(1, img);
    for (int i = 0; i < 20; ++i) {
        std::string path = "A:\\SUB\\F" + std::to_string(i);
        ASSERT_EQ(write_file(path.c_str(), ""), 0) << i;
    }
    EXPECT_EQ(mdir(img, "SUB").size(), 20u);
    expect_sound(img);
}

TEST_F(FatImages, ADiskFillingInsideOneWriteLeavesASoundPrefix) {
    for (const char* options : {"", "-F 16 -s 2"}) {
        SCOPED_TRACE(options);
        unmount_all_drives();
        std::filesystem::remove(host("a.img"));
        std::string img = image("a.img", *options ? 8000 : 360, options);
        put(img, "OLD.TXT", "old");
        mount_image(1, img);
        StreamOpening s = drive_open_stream("A:OLD.TXT", "ab");
        ASSERT_NE(s.ops, nullptr);
        std::string big = pattern_text(static_cast<size_t>(s.room) + 5000, 3);
        EXPECT_FALSE(s.ops->write(s.handle, bytes_of(big), big.size()));
        EXPECT_EQ(s.ops->close(s.handle), 0);
        EXPECT_EQ(mtype(img, "OLD.TXT"), "old" + big.substr(0, static_cast<size_t>(s.room)));
        expect_sound(img);
    }
}

TEST_F(FatImages, AWriterKeepsItsMediumAcrossRemounts) {
    std::string img = image("a.img", 360);
    std::string other = image("b.img", 360);
    mount_image(1, img);
    StreamOpening s = drive_open_stream("A:KEPT.BIN", "w+b");
    ASSERT_NE(s.ops, nullptr);
    std::string kept = pattern_text(40000, 4);
    ASSERT_TRUE(s.ops->write(s.handle, bytes_of(kept), 20000));
    mount_image(1, other);
    mount_image(2, img); // the same image again, while the writer still holds it
    ASSERT_EQ(write_file("B:NEW.BIN", pattern_text(30000, 5)), 0);
    ASSERT_TRUE(s.ops->write(s.handle, bytes_of(kept) + 20000, 20000));
    EXPECT_EQ(s.ops->close(s.handle), 0);
    EXPECT_EQ(mtype(img, "KEPT.BIN"), kept);
    EXPECT_EQ(mtype(img, "NEW.BIN"), pattern_text(30000, 5));
    expect_sound(img);
}

} // namespace

namespace {

TEST_F(FatImages, ADirectoryOfTheMostEntriesDoesNotGrow) {
    // Clusters of 32 KiB: the table at sector 64, the root (1,024 entries) at sector 192 and
    // cluster 2 at sector 256. SUB takes cluster 2 and BIG's 63 clusters after it, which hold
    // 65,536 entries with "." and "..", the most that a directory holds.
    std::string img = image("a.img", 8192, "-s 64");
    mtools("mmd", img, "::SUB");
    put(img, "BIG", std::string(63 * 32768, '\0'));
    const long fat = 64 * 512, root = 192 * 512, data = 256 * 512;
    ASSERT_EQ(peek(img, fat + 3, 2), (std::vector<uint8_t>{0xFF, 0x4F})); // 2: end, 3 -> 4
    patch(img, fat + 3, {0x03, 0x40}); // 2 -> 3, in both copies of the table
    patch(img, fat + 64 * 512 + 3, {0x03, 0x40});
    patch(img, root + 32, {0xE5}); // BIG goes
    std::vector<uint8_t> entries(64 * 32768, 0);
    std::vector<uint8_t> dots = peek(img, data, 64);
    std::copy(dots.begin(), dots.end(), entries.begin());
    for (size_t i = 2; i < 65536; ++i) {
        char name[12];
        std::snprintf(name, sizeof name, "F%07zuTXT", i);
        std::memcpy(&entries[i * 32], name, 11);
        entries[i * 32 + 11] = DOS_ARCHIVE;
    }
    patch(img, data, entries);
    mount_image(1, img);
    EXPECT_EQ(listing("A:\\SUB\\*.*").size(), 65534u);
    EXPECT_EQ(write_file("A:\\SUB\\ONE.TXT", "x"), -2);
    EXPECT_EQ(write_file("A:\\SUB\\F0000002.TXT", "x"), 0); // an existing one still can
    EXPECT_EQ(listing("A:\\SUB\\*.*").size(), 65534u);
    expect_sound(img);
}

} // namespace
