// The image window: what is read and written at a base offset lands there, and nothing outside
// the window is ever read or touched, also when a request runs past its end or through a
// container's mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/disk/image_window.h"

namespace {

constexpr size_t FILE_BYTES = 8192;
constexpr uint64_t BASE = 1536, WINDOW_BYTES = 4096;
constexpr uint8_t OUTSIDE = 0xA5;

// A temporary file of FILE_BYTES bytes, each OUTSIDE.
class ImageWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path =
            (std::filesystem::temp_directory_path() / "rudivezu-window.XXXXXX").string();
        fd_ = ::mkstemp(path.data());
        ASSERT_GE(fd_, 0);
        ::unlink(path.c_str());
        std::vector<uint8_t> fill(FILE_BYTES, OUTSIDE);
        ASSERT_EQ(::pwrite(fd_, fill.data(), fill.size(), 0), static_cast<ssize_t>(FILE_BYTES));
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }
    std::vector<uint8_t> file() const {
        std::vector<uint8_t> bytes(FILE_BYTES);
        EXPECT_EQ(::pread(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(FILE_BYTES));
        return bytes;
    }
    // The file as it was made, with LENGTH bytes from AT set to BYTE.
    static std::vector<uint8_t> made_but(uint64_t at, size_t length, uint8_t byte,
                                         std::vector<uint8_t> bytes = {}) {
        if (bytes.empty()) bytes.assign(FILE_BYTES, OUTSIDE);
        std::fill_n(bytes.begin() + static_cast<long>(at), length, byte);
        return bytes;
    }
    int fd_ = -1;
};

TEST_F(ImageWindowTest, ReadsAndWritesLandAtTheBaseAndNeverOutside) {
    const ImageWindow window(fd_, BASE, WINDOW_BYTES);
    EXPECT_EQ(window.sector_bytes(), 512u);
    const std::vector<uint8_t> first(512, 0x01), last(512, 0x02);
    ASSERT_TRUE(window.write_at(0, first.data(), first.size()));
    ASSERT_TRUE(window.write_at(WINDOW_BYTES - last.size(), last.data(), last.size()));
    EXPECT_EQ(file(), made_but(BASE + WINDOW_BYTES - 512, 512, 0x02, made_but(BASE, 512, 0x01)));

    std::vector<uint8_t> back(512);
    ASSERT_TRUE(window.read_sectors(7, 1, back.data()));
    EXPECT_EQ(back, last);
    ASSERT_TRUE(window.read_at(WINDOW_BYTES - 1, back.data(), 1));
    EXPECT_EQ(back[0], 0x02);
}

TEST_F(ImageWindowTest, RequestsPastTheEndFailWholeAndTouchNothing) {
    const ImageWindow window(fd_, BASE, WINDOW_BYTES);
    const std::vector<uint8_t> data(1024, 0x33);
    struct Case {
        uint64_t offset;
        size_t length;
    };
    const Case cases[] = {
        {WINDOW_BYTES - 512, 1024}, // runs past the end
        {WINDOW_BYTES, 1},          // starts at it
        {WINDOW_BYTES + 512, 0},    // starts beyond
        {UINT64_MAX - 10, 20},      // would wrap
    };
    std::vector<uint8_t> buffer(1024, 0);
    for (const Case& c : cases) {
        EXPECT_FALSE(window.write_at(c.offset, data.data(), c.length)) << c.offset;
        EXPECT_FALSE(window.read_at(c.offset, buffer.data(), c.length)) << c.offset;
    }
    EXPECT_FALSE(window.read_sectors(7, 2, buffer.data()));
    EXPECT_FALSE(window.read_sectors(UINT64_MAX, 1, buffer.data()));
    EXPECT_EQ(buffer, std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(file(), made_but(0, 0, 0));
}

TEST_F(ImageWindowTest, AnInnerWindowLiesWithinItsOuterOne) {
    const ImageWindow disk(fd_, BASE, WINDOW_BYTES);
    ImageWindow part;
    EXPECT_FALSE(disk.inner(1024, WINDOW_BYTES - 512, 512, &part)); // runs past the disk
    ASSERT_TRUE(disk.inner(1024, 2048, 512, &part));
    EXPECT_EQ(part.base(), BASE + 1024);
    const uint8_t byte = 0x44;
    ASSERT_TRUE(part.write_at(2047, &byte, 1));
    EXPECT_FALSE(part.write_at(2048, &byte, 1));
    EXPECT_EQ(file(), made_but(BASE + 1024 + 2047, 1, 0x44));
}

// A container whose disk lies in the file block by block in reverse order, 1024 bytes a block,
// after a header of 512 bytes: a span of the disk reaches the file one block at a time.
class ReversedBlocks : public ImageMapping {
  public:
    static constexpr uint64_t HEADER = 512, BLOCK = 1024, BLOCKS = 4;
    bool read_at(int fd, uint64_t offset, void* data, size_t length) const override {
        return each_block(offset, length, [&](uint64_t at, size_t done, size_t n) {
            return ::pread(fd, static_cast<uint8_t*>(data) + done, n, at) ==
                   static_cast<ssize_t>(n);
        });
    }
    bool write_at(int fd, uint64_t offset, const void* data, size_t length) const override {
        return each_block(offset, length, [&](uint64_t at, size_t done, size_t n) {
            return ::pwrite(fd, static_cast<const uint8_t*>(data) + done, n, at) ==
                   static_cast<ssize_t>(n);
        });
    }
    mutable uint64_t furthest = 0; // the end of the furthest span of the disk asked for

  private:
    template <typename Move> bool each_block(uint64_t offset, size_t length, Move move) const {
        furthest = std::max<uint64_t>(furthest, offset + length);
        for (size_t done = 0; done < length;) {
            const uint64_t block = (offset + done) / BLOCK, within = (offset + done) % BLOCK;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(BLOCK - within, length - done));
            if (!move(HEADER + (BLOCKS - 1 - block) * BLOCK + within, done, n)) return false;
            done += n;
        }
        return true;
    }
};

TEST_F(ImageWindowTest, AContainerMapsEveryReadAndWriteAndIsAskedNothingPastTheWindow) {
    auto mapping = std::make_shared<ReversedBlocks>();
    const ImageWindow disk(fd_, 0, ReversedBlocks::BLOCKS * ReversedBlocks::BLOCK, 512, mapping);
    ImageWindow part; // the disk's last two blocks
    ASSERT_TRUE(disk.inner(2048, 2048, 512, &part));
    // A span across the part's two blocks: the second half of the disk's block 2, which lies
    // second in the file, and the first half of its block 3, which lies first.
    const std::vector<uint8_t> data(1024, 0x55);
    ASSERT_TRUE(part.write_at(512, data.data(), data.size()));
    EXPECT_EQ(file(), made_but(512 + 1024 + 512, 512, 0x55, made_but(512, 512, 0x55)));
    std::vector<uint8_t> back(1024);
    ASSERT_TRUE(part.read_at(512, back.data(), back.size()));
    EXPECT_EQ(back, data);
    EXPECT_FALSE(part.write_at(1536, data.data(), data.size()));
    EXPECT_EQ(mapping->furthest, 2048u + 1536u);
}

} // namespace
