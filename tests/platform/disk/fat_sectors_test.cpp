// Images whose sectors are larger than 512 bytes: those mkfs.fat makes in sectors of 1024, 2048 and
// 4096 bytes, read and written through every service; the 1232K diskette of 1024-byte sectors,
// raw and in its FDI container, field by field; FDI containers whose header does not agree with
// the disk they hold, refused.
#include "fat_fixture.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}
uint32_t le16(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8;
}

// Data that tells every byte's place: a file of it read back whole is whole.
std::string numbered(size_t bytes, int seed) {
    std::string text(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        text[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7 + i / 251) & 0xFF);
    return text;
}

TEST_F(FatImages, LargerSectorsAreReadAndWrittenThroughEveryService) {
    for (int sector : {1024, 2048, 4096}) {
        SCOPED_TRACE(sector);
        unmount_all_drives();
        // A root of whole sectors: mtools, which puts the first file in, reads a root that ends
        // within a sector as one sector shorter than it is.
        const std::string img = image("s" + std::to_string(sector) + ".img", 2880,
                                      "-r 256 -S " + std::to_string(sector));
        put(img, "OLD.TXT", numbered(3000, 1));
        mtools("mmd", img, "::SUB");
        mount_image(1, img);
        EXPECT_TRUE(read_file("A:OLD.TXT") == numbered(3000, 1)) << read_file("A:OLD.TXT").size();

        DiskFree f;
        get_disk_free(1, &f);
        EXPECT_EQ(f.bytes_per_sector, sector);
        // What a file and a directory take, in the image's own clusters.
        const uint32_t before = free_bytes(1);
        const uint32_t cluster = uint32_t{f.bytes_per_sector} * f.sectors_per_cluster;
        const std::string big = numbered(5 * cluster + 17, 2);
        ASSERT_EQ(write_file("A:SUB\\BIG.BIN", big), 0);
        EXPECT_EQ(free_bytes(1), before - 6 * cluster);
        // Enough entries to make the subdirectory grow past its first cluster.
        const size_t per_cluster = cluster / 32;
        for (size_t i = 0; i < per_cluster; ++i)
            ASSERT_EQ(write_file(("A:SUB\\F" + std::to_string(i) + ".TXT").c_str(), "x"), 0);
        ASSERT_EQ(make_directory("A:SUB\\DEEP", 1700000000), 0);
        ASSERT_EQ(write_file("A:SUB\\DEEP\\IN.TXT", "in"), 0);
        EXPECT_EQ(delete_file("A:OLD.TXT"), 0);
        EXPECT_EQ(listing("A:SUB\\F*.TXT").size(), per_cluster);
        unmount_all_drives();

        expect_sound(img);
        EXPECT_TRUE(mtype(img, "SUB/BIG.BIN") == big);
        EXPECT_EQ(mtype(img, "SUB/DEEP/IN.TXT"), "in");
        EXPECT_EQ(mtype(img, "SUB/F0.TXT"), "x");
        EXPECT_EQ(mdir(img), std::vector<std::string>{"SUB/"});
        EXPECT_EQ(fat_empty_free_bytes(img), uint64_t{f.total_clusters} * cluster);
    }
}

// Clusters of 512 KiB, 4,296 of them: the free bytes would pass 2^31, and the figures stop short.
TEST_F(FatImages, FreeSpaceFiguresOfHugeClustersStayWithin31Bits) {
    const std::string img = image("huge.img", 2200000, "-S 4096 -s 128 -F 16");
    mount_image(1, img);
    DiskFree f;
    get_disk_free(1, &f);
    EXPECT_EQ(f.bytes_per_sector, 4096);
    EXPECT_EQ(f.sectors_per_cluster, 128);
    EXPECT_LE(uint64_t{f.available_clusters} * f.bytes_per_sector * f.sectors_per_cluster,
              uint64_t{INT32_MAX});
    EXPECT_GT(free_bytes(1), uint32_t{INT32_MAX} - 512 * 1024);
    EXPECT_GT(fat_empty_free_bytes(img), uint64_t{INT32_MAX});
    ASSERT_EQ(write_file("A:ONE.TXT", "one"), 0);
    EXPECT_EQ(mtype(img, "ONE.TXT"), "one");
}

// The 1232K diskette: its boot sector's fields, read from the bytes, raw and after its FDI header.
TEST_F(FatImages, The1232KFormatHasItsOwnLayout_RawAndInItsFdiContainer) {
    constexpr uint64_t BYTES = 1232 * 1024;
    std::string error;
    for (const char* name : {"D.HDM", "d.fdi", "D.FDI"}) {
        SCOPED_TRACE(name);
        const std::string img = host(name);
        ASSERT_TRUE(fat_format_image(img, BYTES, "SET 1", &error)) << error;
        const bool fdi = std::string(name).find("fdi") != std::string::npos ||
                         std::string(name).find("FDI") != std::string::npos;
        const long base = fdi ? 4096 : 0;
        EXPECT_EQ(std::filesystem::file_size(img), base + BYTES);
        const std::vector<uint8_t> boot = peek(img, base, 1024);
        EXPECT_EQ(le16(boot, 11), 1024u); // bytes a sector
        EXPECT_EQ(boot[13], 1);           // sectors a cluster
        EXPECT_EQ(le16(boot, 14), 1u);    // reserved
        EXPECT_EQ(boot[16], 2);           // tables
        EXPECT_EQ(le16(boot, 17), 192u);  // root entries
        EXPECT_EQ(le16(boot, 19), 1232u); // sectors
        EXPECT_EQ(boot[21], 0xFE);        // media
        EXPECT_EQ(le16(boot, 22), 2u);    // sectors a table
        EXPECT_EQ(le16(boot, 24), 8u);    // sectors a track
        EXPECT_EQ(le16(boot, 26), 2u);    // heads
        EXPECT_EQ(le32(boot, 28), 0u);    // hidden sectors
        EXPECT_EQ(std::string(boot.begin() + 54, boot.begin() + 62), "FAT12   ");
        EXPECT_EQ(boot[510], 0x55);
        EXPECT_EQ(boot[511], 0xAA);
        // The tables begin with the media byte, in sectors 1 and 3; the label fills the root's
        // first slot, in sector 5.
        EXPECT_EQ(peek(img, base + 1024, 3), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));
        EXPECT_EQ(peek(img, base + 3 * 1024, 3), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF}));
        const std::vector<uint8_t> label = peek(img, base + 5 * 1024, 12);
        EXPECT_EQ(std::string(label.begin(), label.begin() + 11), "SET 1      ");
        EXPECT_EQ(label[11], 0x08);
        if (fdi) {
            // Every byte of the header: its eight fields and zeros after them.
            std::vector<uint8_t> want(4096, 0);
            const uint32_t fields[] = {0, 0x90, 4096, BYTES, 1024, 8, 2, 77};
            for (size_t i = 0; i < 8; ++i)
                for (size_t b = 0; b < 4; ++b)
                    want[i * 4 + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
            EXPECT_EQ(peek(img, 0, 4096), want);
        }
        EXPECT_EQ(fat_fresh_free_bytes(BYTES), 1221u * 1024);
        EXPECT_EQ(fat_empty_free_bytes(img), 1221u * 1024);

        mount_image(1, img);
        const std::string data = numbered(300000, 3);
        ASSERT_EQ(write_file("A:DATA.BIN", data), 0);
        EXPECT_EQ(free_bytes(1), (1221u - 293) * 1024);
        unmount_all_drives();
        const std::string reader = fdi ? img + "@@4096" : img;
        EXPECT_TRUE(mtype(reader, "DATA.BIN") == data);
        if (fdi) {
            const std::vector<uint8_t> disk = peek(img, base, BYTES);
            std::ofstream(host("cut.hdm"), std::ios::binary)
                .write(reinterpret_cast<const char*>(disk.data()), static_cast<long>(BYTES));
        }
        expect_sound(fdi ? host("cut.hdm") : img);
    }
    // 1200K is the other diskette: 512-byte sectors, 15 a track.
    ASSERT_TRUE(fat_format_image(host("D1200.IMG"), 1200 * 1024, &error)) << error;
    const std::vector<uint8_t> boot = peek(host("D1200.IMG"), 0, 32);
    EXPECT_EQ(le16(boot, 11), 512u);
    EXPECT_EQ(le16(boot, 24), 15u);
    EXPECT_EQ(le16(boot, 19), 2400u);
}

TEST_F(FatImages, AnFdiContainerIsMadeOnlyFor1232K) {
    std::string error;
    for (uint64_t bytes : {uint64_t{1474560}, uint64_t{1228800}, uint64_t{10} << 20}) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(fat_size_possible(host("x.fdi"), bytes, &error));
        EXPECT_NE(error.find("1232K"), std::string::npos) << error;
        EXPECT_FALSE(fat_format_image(host("x.Fdi"), bytes, &error));
        EXPECT_FALSE(exists("x.Fdi"));
        EXPECT_TRUE(fat_size_possible(host("x.hdm"), bytes, &error)) << error;
    }
    EXPECT_TRUE(fat_size_possible(host("x.fdi"), 1232 * 1024, &error)) << error;
}

// An FDI container made by hand around a disk that mkfs.fat made: HEADER_BYTES of header with the
// given fields (0 for those not given), then the disk.
class FdiImages : public FatImages {
  protected:
    struct Header {
        uint32_t type, header, data, sector, sectors, heads, cylinders;
    };
    std::string fdi(const std::string& rel, const std::string& disk, const Header& h,
                    size_t header_bytes) {
        std::vector<uint8_t> bytes(header_bytes, 0);
        const uint32_t fields[] = {0,        h.type,    h.header, h.data,
                                   h.sector, h.sectors, h.heads,  h.cylinders};
        for (size_t i = 0; i < 8 && i * 4 + 4 <= header_bytes; ++i)
            for (size_t b = 0; b < 4; ++b)
                bytes[i * 4 + b] = static_cast<uint8_t>(fields[i] >> (8 * b));
        const std::string raw = content(disk);
        bytes.insert(bytes.end(), raw.begin(), raw.end());
        file(rel, std::string(bytes.begin(), bytes.end()));
        return host(rel);
    }
};

TEST_F(FdiImages, ReadAndWrittenInPlaceWhateverTheDiskType) {
    // A 1.44M disk of 512-byte sectors behind a header of 8192 bytes and another disk type.
    image("disk.img", 1440);
    put(host("disk.img"), "IN.TXT", "inside");
    const std::string img =
        fdi("other.fdi", "disk.img", {0x30, 8192, 1474560, 512, 18, 2, 80}, 8192);
    EXPECT_TRUE(fat_is_image(img));
    mount_image(1, img);
    EXPECT_EQ(read_file("A:IN.TXT"), "inside");
    ASSERT_EQ(write_file("A:NEW.TXT", "new"), 0);
    unmount_all_drives();
    EXPECT_EQ(mtype(img + "@@8192", "NEW.TXT"), "new");
    EXPECT_EQ(std::filesystem::file_size(img), 8192u + 1474560);
    EXPECT_EQ(le32(peek(img, 0, 16), 4), 0x30u); // the header as it was
}

TEST_F(FdiImages, AHeaderThatDisagreesWithItsBootSectorIsRefused) {
    image("disk.hdm", 1232, "-S 1024 -s 1 -r 192 -g 2/8");
    const Header good{0x90, 4096, 1232 * 1024, 1024, 8, 2, 77};
    EXPECT_TRUE(fat_is_image(fdi("good.fdi", "disk.hdm", good, 4096)));
    const struct {
        const char* what;
        Header header;
        size_t header_bytes;
        const char* reason;
    } cases[] = {
        {"header size not whole sectors",
         {0x90, 512, 1232 * 1024, 1024, 8, 2, 77},
         512,
         "not a whole number"},
        {"bytes a sector", {0x90, 4096, 1232 * 1024, 512, 8, 2, 77}, 4096, "bytes a sector"},
        {"heads", {0x90, 4096, 1232 * 1024, 1024, 8, 1, 77}, 4096, "heads"},
        {"data past the end",
         {0x90, 4096, 1232 * 1024 + 1024, 1024, 8, 2, 77},
         4096,
         "past the end"},
        {"header past the end",
         {0x90, 1 << 30, 1232 * 1024, 1024, 8, 2, 77},
         4096,
         "larger than the file"},
        {"no boot sector after it",
         {0x90, 2048, 1232 * 1024, 1024, 8, 2, 77},
         4096,
         "no boot sector"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string img = fdi("bad.fdi", "disk.hdm", c.header, c.header_bytes);
        const std::string before = content("bad.fdi");
        EXPECT_FALSE(fat_is_image(img));
        std::string error;
        EXPECT_FALSE(mount_drive(1, img, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find("FDI"), std::string::npos) << error;
        EXPECT_EQ(content("bad.fdi"), before);
    }
}

} // namespace
