// The FDI container of the emulators of the machines with 1024-byte sectors: a header of 32-bit
// little-endian fields before the raw disk, which it describes. Reading it (fdi_container.cpp) and
// making it (fat_format.cpp) share its layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/disk/image_window.h"

namespace fdi {

// The header that new containers get; a container read may have another size.
constexpr uint32_t HEADER_BYTES = 4096;
// The disk type of the 1.2M diskette of 77 cylinders, 2 heads, 8 sectors of 1024 bytes.
constexpr uint32_t TYPE_1232K = 0x90;

// The header's fields, by their offsets; every byte after them is 0.
constexpr size_t RESERVED = 0; // 0
constexpr size_t DISK_TYPE = 4;
constexpr size_t HEADER_SIZE = 8; // where the raw disk begins
constexpr size_t DATA_SIZE = 12;  // the raw disk's bytes
constexpr size_t SECTOR_BYTES = 16;
constexpr size_t SECTORS = 20; // a track
constexpr size_t HEADS = 24;
constexpr size_t CYLINDERS = 28;

// Whether the file FILE, whose first sector is FIRST (ImageWindow::FIRST_SECTOR_BYTES), is an FDI
// container: then *DISK is the window onto the disk that it holds, or *REASON (non-null) says why
// its header does not agree with that disk.
bool container(const ImageWindow& file, const uint8_t* first, ImageWindow* disk,
               const char** reason);

} // namespace fdi
