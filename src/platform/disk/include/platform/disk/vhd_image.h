// VHD files, the virtual hard disks of the PC emulators: the disk that one holds, read and written
// through a window onto the file (a fixed VHD is the raw disk and a footer; a dynamic one maps
// the disk's blocks through a table and allocates them as they are first written), and a new one
// made around a disk of the format's own geometry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk/image_window.h"
#include "platform/disk/partition_table.h"

// Whether PATH names a VHD to be made: it ends in ".vhd", in any case.
bool vhd_named(const std::string& path);

// The disk that the file FD of FILE_BYTES holds when it is a VHD (its last 512 bytes a footer,
// or for a dynamic disk the footer's copy in its first 512 bytes): true with *DISK the disk's
// window, or true with *FAULT saying why the VHD cannot be used (a checksum or a table that is
// wrong, a differencing disk); false when the file is no VHD. A dynamic disk's window writes a
// block that a write first touches at the end of the file, in an order that a process killed
// at any point cannot break: the footer at the new end first, then the block's bitmap and data,
// then its entry of the table; at most a block is leaked. Writes of zeros into a block not yet
// allocated allocate nothing, as such a block reads as zeros.
bool vhd_disk(int fd, uint64_t file_bytes, ImageWindow* disk, std::string* fault);

// The geometry of a VHD that holds BYTES, by the format's own rule: its heads and sectors a track
// for the size, and as many cylinders as hold BYTES whole (the disk is their product).
DiskGeometry vhd_geometry(uint64_t bytes);

// Makes the empty file FD a VHD that holds a disk of GEOMETRY, all zeros: fixed, or DYNAMIC with
// blocks of 2 MiB of which none is allocated yet. Its creator fields name this program; its time
// and unique id come from the time of the copy, so that a fixed copy time (SOURCE_DATE_EPOCH)
// gives the same bytes on every run, each VHD of a run an id of its own. *DISK gets the disk's
// window, to be written through. False with errno.
bool vhd_make(int fd, const DiskGeometry& geometry, bool dynamic, ImageWindow* disk);

// Reads LENGTH bytes at OFFSET of the disk that the file FD holds when it is a dynamic VHD whose
// footer's copy starts the file, else of the file itself (a raw disk, a fixed VHD). For a look at
// a disk as it was made, from a signal handler: async-signal-safe, and it checks no more than it
// needs to read safely. False when it cannot read them.
bool vhd_made_read(int fd, uint64_t offset, void* data, size_t length);
