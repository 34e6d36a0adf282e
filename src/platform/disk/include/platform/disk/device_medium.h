// Block devices as drives (a diskette drive, a USB floppy, a loop device): what is in the drive,
// looked at without changing it, and a blank medium given a file system. The medium itself is a
// FAT image's (fat_medium.h), opened exclusively; the kind in the table is this file's.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// What a device drive holds, as it is found when its medium may have been changed.
enum class DeviceContent {
    FAT,             // a FAT12/16 file system, at its start or in a partition (also one just made)
    OTHER,           // something else, which is never written
    NO_MEDIUM,       // no medium in the drive (or a device of no size)
    HELD,            // mounted or held by another program
    UNREADABLE,      // its first sectors cannot be read
    WRITE_PROTECTED, // opened for reading alone
};

// Whether the host path PATH is a block device.
bool is_device_path(const std::string& path);
// What the device at PATH holds now. A blank medium (blank_medium) gets a fresh file system of the
// device's size first, labelled LABEL (checked; "" for none), and is then FAT with *formatted set.
// *why says more where the host gave a reason (an errno's text); "" otherwise.
DeviceContent device_content(const std::string& path, const std::string& label, bool* formatted,
                             std::string* why);
// Whether the device whose number is RDEV, BYTES large, whose first 64 KiB are FIRST, is blank:
// a diskette-sized, removable or loop device, not a partition or a compressed-memory device,
// whose first 64 KiB are all 0x00 or all 0xF6 (new, or low-level formatted). Nothing else is
// ever formatted.
bool blank_medium(dev_t rdev, uint64_t bytes, const unsigned char* first, size_t length);
