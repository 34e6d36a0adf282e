// Mounting host directories and disk images as drives A: to E:, and the settings that the
// start-up options give them. Used by the start-up and by tests; the system itself never calls
// these.
#pragma once

#include <cstdint>
#include <string>

#include "platform/disk.h"

constexpr int DRIVE_COUNT = 5; // A: to E:

// drive: 1 = A .. 5 = E. HOST_DIR is a host directory, or a regular file or block device that
// holds a FAT12/FAT16 disk image; mounting a drive again puts a fresh medium in, its root
// directory current. Returns false with a one-line reason in *error.
bool mount_drive(int drive, const std::string& host_dir, std::string* error);
bool set_drive_capacity(int drive, int64_t bytes, std::string* error);
bool set_current_drive(int drive, std::string* error); // the drive must be mounted
bool set_drive_directory(int drive, const std::string& dos_dir, std::string* error); // "\DIR\SUB"
void unmount_all_drives(); // back to no drive at all, current drive C:, for tests
// The user may have changed any drive's medium from outside: the next service reads it
// afresh (image drives reopen their file and reread boot sector, FAT and directories).
void drives_forget_media();

// The old machine's figures for a disk of total_bytes with free_bytes free: 512-byte sectors,
// the smallest power of two up to 64 sectors per cluster that keeps the total within 65,535
// clusters, both cluster counts clamped to 65,535 (so their product never wraps 32 bits).
DiskFree disk_free_figures(uint64_t total_bytes, uint64_t free_bytes);
