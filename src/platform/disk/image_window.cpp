// The reads and writes of an image window: bounded by the window, then straight into the file at
// the window's base, or through a container's mapping.
#include "platform/disk/image_window.h"

#include <utility>

#include "platform/io/posix_io.h"

ImageWindow::ImageWindow(int fd, uint64_t base, uint64_t bytes, uint32_t sector_bytes,
                         std::shared_ptr<const ImageMapping> mapping)
    : fd_(fd), base_(base), bytes_(bytes), sector_bytes_(sector_bytes),
      mapping_(std::move(mapping)) {}

// OFFSET counts from this window's start, so windows nest by adding bases: offset 512 in a window
// at 1000 gives one at 1512, on the same descriptor and mapping. *out is left untouched on
// failure.
bool ImageWindow::inner(uint64_t offset, uint64_t bytes, uint32_t sector_bytes,
                        ImageWindow* out) const {
    if (!inside(offset, bytes)) return false;
    *out = ImageWindow(fd_, base_ + offset, bytes, sector_bytes, mapping_);
    return true;
}

bool ImageWindow::read_at(uint64_t offset, void* data, size_t length) const {
    if (!inside(offset, length)) return false;
    return mapping_ ? mapping_->read_at(fd_, base_ + offset, data, length)
                    : pread_all(fd_, base_ + offset, data, length);
}

bool ImageWindow::write_at(uint64_t offset, const void* data, size_t length) const {
    if (!inside(offset, length)) return false;
    return mapping_ ? mapping_->write_at(fd_, base_ + offset, data, length)
                    : pwrite_all(fd_, base_ + offset, data, length);
}

bool ImageWindow::read_sectors(uint64_t first, uint64_t count, void* data) const {
    // The division drops a partial last sector (1300 bytes of 512 give 2); sector_bytes_ must not
    // be 0.
    const uint64_t most = bytes_ / sector_bytes_;
    // Comparing COUNT with what is left avoids a sum that could wrap, and testing FIRST before
    // that keeps the subtraction from going below 0: of 10 sectors, first 8 with count 3 fails, as
    // 3 > 2.
    return first <= most && count <= most - first &&
           read_at(first * sector_bytes_, data, static_cast<size_t>(count * sector_bytes_));
}
