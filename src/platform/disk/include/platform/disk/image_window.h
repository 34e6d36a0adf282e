// A window onto an image file: the span of it where one disk or one file system lies (the whole
// file, or one partition of a hard disk), and the size of the sectors that fill it. Offsets are
// the window's own, and every read and write is checked against its size, so that nothing outside
// it is ever touched, whatever a damaged image asks for. A container (a disk held in a file format
// of its own) is a window whose bytes reach the file through the container's own mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// How a container lays the disk that it holds into its file: LENGTH bytes at OFFSET of that disk
// read from or written into the file FD, through the container's own table.
class ImageMapping {
  public:
    virtual ~ImageMapping() = default;
    virtual bool read_at(int fd, uint64_t offset, void* data, size_t length) const = 0;
    virtual bool write_at(int fd, uint64_t offset, const void* data, size_t length) const = 0;
};

class ImageWindow {
  public:
    // The sectors of a disk before its boot sector tells their size, and the part of a boot
    // sector that holds its fields and its signature whatever that size.
    static constexpr uint32_t FIRST_SECTOR_BYTES = 512;

    ImageWindow() = default;
    // BYTES of the file FD from BASE on (of the disk that MAPPING holds, where given), in sectors
    // of SECTOR_BYTES. The descriptor stays its owner's.
    ImageWindow(int fd, uint64_t base, uint64_t bytes, uint32_t sector_bytes = FIRST_SECTOR_BYTES,
                std::shared_ptr<const ImageMapping> mapping = nullptr);

    // Why a file system's sectors of SECTOR_BYTES cannot be read and written, or nullptr when
    // they can: the sizes that diskettes and disks have had, each holding a whole boot sector's
    // fields.
    static const char* sector_bytes_fault(uint32_t sector_bytes) {
        switch (sector_bytes) {
        case 512:
        case 1024:
        case 2048:
        case 4096:
            return nullptr;
        default:
            return "sectors are not of 512, 1024, 2048 or 4096 bytes";
        }
    }

    int fd() const { return fd_; }
    uint64_t base() const { return base_; }
    uint64_t bytes() const { return bytes_; }
    uint32_t sector_bytes() const { return sector_bytes_; }

    // The window onto BYTES of this one from OFFSET on, in sectors of SECTOR_BYTES, through the
    // same mapping; false when that runs past this window's end.
    bool inner(uint64_t offset, uint64_t bytes, uint32_t sector_bytes, ImageWindow* out) const;

    // The same window onto FD, another descriptor of the same file.
    ImageWindow on(int fd) const {
        ImageWindow same = *this;
        same.fd_ = fd;
        return same;
    }

    bool inside(uint64_t offset, uint64_t length) const {
        return offset <= bytes_ && length <= bytes_ - offset;
    }
    // LENGTH bytes at OFFSET; false when they run past the window or the host fails the call.
    bool read_at(uint64_t offset, void* data, size_t length) const;
    bool write_at(uint64_t offset, const void* data, size_t length) const;
    // COUNT whole sectors from sector FIRST.
    bool read_sectors(uint64_t first, uint64_t count, void* data) const;

  private:
    int fd_ = -1;
    uint64_t base_ = 0, bytes_ = 0;
    uint32_t sector_bytes_ = FIRST_SECTOR_BYTES;
    std::shared_ptr<const ImageMapping> mapping_; // none: the bytes lie in the file as they are
};
