// Making new FAT12/FAT16 disk images: the standard diskettes by their sizes, else a layout worked
// out for a small hard disk; raw, in an FDI container or partitioned.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk/image_window.h"
#include "platform/disk/medium_options.h"
#include "platform/disk/partition_table.h"

// Writes a fresh, empty FAT12/FAT16 file system of `bytes` bytes (the standard diskette
// geometries for 160K/180K/320K/360K/720K/1.2M/1.44M/1.68M DMF/2.88M and 1232K, the 1.2M diskette
// of 1024-byte sectors, else a sensible hard-disk layout) into a new file at host_path, raw or,
// when the name ends in .fdi (in any case; 1232K alone), after an FDI header, with a volume
// serial that no other image of the run has and LABEL (a checked volume label, see
// volume_label.h; "" for none) in the boot sector and the root directory. The image is made whole
// under a hidden name beside it (".NAME.XXXXXX") and then takes its name, never over a file that
// has it: the name shows a whole image or nothing. False with a one-line reason when it cannot
// (exists already, bad size...), and then no file is left behind; *TAKEN (where given) tells
// that the name was found taken, before or at the end. With OPTIONS partitioned the image is a
// hard disk of the raw geometry for `bytes` (2 MiB to 2 GiB, rounded down to whole cylinders): a
// partition table (partition_table.h) whose one active primary partition runs from the second
// track to the end of the last cylinder, typed for its file system, and in it the file system,
// whose hidden sectors, heads and sectors a track are the geometry's and whose drive number is
// 0x80; the disk's signature comes from the run's reproducible sequence, as the serials do. A
// HOST_PATH ending in ".vhd" (or OPTIONS vhd) makes a VHD file (vhd_image.h) that holds such a
// hard disk in the VHD format's geometry for `bytes` (2 MiB to 2047 MiB, rounded up to whole
// cylinders): fixed, or dynamic with OPTIONS vhd_dynamic.
bool fat_format_image(const std::string& host_path, uint64_t bytes, const std::string& label,
                      std::string* error, bool* taken = nullptr,
                      const MediumOptions& options = MediumOptions{});
inline bool fat_format_image(const std::string& host_path, uint64_t bytes, std::string* error) {
    return fat_format_image(host_path, bytes, "", error);
}
// Writes the same fresh file system, BYTES large, onto the device (or file) open for writing on
// FD, in place, and flushes it there; false with the reason.
bool fat_format_device(int fd, uint64_t bytes, const std::string& label, std::string* error);
// Whether BYTES is the size of one of the diskette formats.
bool fat_is_diskette_size(uint64_t bytes);
// Whether the image open on FD is still as fat_format_image made it: no root directory entry but
// the label's, so no file or directory was ever made on it; *SERIAL gets its volume serial, which
// tells it from another image put under its name. Async-signal-safe (reads alone).
bool fat_image_as_made(int fd, uint32_t* serial);
// Whether fat_format_image can make an image of `bytes` bytes at HOST_PATH (a pattern's path will
// do: only its name's ending counts) as OPTIONS ask; false with the reason if not.
bool fat_size_possible(const std::string& host_path, uint64_t bytes, std::string* error,
                       const MediumOptions& options = MediumOptions{});
// The free bytes of the fresh file system that fat_format_image makes of `bytes` bytes as OPTIONS
// ask; 0 when it makes none of that size.
uint64_t fat_fresh_free_bytes(uint64_t bytes, const MediumOptions& options = MediumOptions{});
