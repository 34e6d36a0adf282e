// A hard disk's partition table in its first sector, written for a new disk: the geometry by which
// the old machine's BIOS and its FDISK address a disk, and the table of one active primary
// partition that fills it from its second track on. Reading a table is a probe of the media
// registry (medium_kinds.h).
#pragma once

#include <cstdint>

#include "platform/disk/image_window.h"

// A disk's cylinders, heads and sectors a track; its sectors are their product.
struct DiskGeometry {
    uint32_t cylinders = 0, heads = 0, sectors_per_track = 0;
    uint64_t sectors() const { return uint64_t{cylinders} * heads * sectors_per_track; }
    // The first partition starts on the second track, as FDISK put it, and ends with the disk.
    uint64_t partition_first() const { return sectors_per_track; }
    uint64_t partition_sectors() const { return sectors() - partition_first(); }
};

// The geometry of a raw hard disk of BYTES, as the BIOSes of the old machine and of its emulators
// take it: 63 sectors a track, 16 heads up to 504 MiB and 255 above, and as many whole cylinders
// as BYTES holds (no cylinder when it holds none).
DiskGeometry raw_disk_geometry(uint64_t bytes);

// The partition type of a file system of SECTORS sectors in FAT16 (else FAT12): 0x01 for FAT12,
// 0x04 for FAT16 under 32 MiB, 0x06 from 32 MiB.
uint8_t fat_partition_type(bool fat16, uint64_t sectors);

// Writes into DISK's first sector a partition table whose one entry, active and of TYPE, runs
// from GEOMETRY's second track to its end, with the disk signature SIGNATURE, and code that asks
// the machine to boot from its next disk; the rest of the sector zero. False when the host fails
// the write.
bool write_partition_table(const ImageWindow& disk, const DiskGeometry& geometry, uint8_t type,
                           uint32_t signature);
// The first sector of the partition of the table in FIRST (a disk's first sector) when
// write_partition_table wrote that table, else 0. Async-signal-safe.
uint64_t made_partition_first(const uint8_t* first);
