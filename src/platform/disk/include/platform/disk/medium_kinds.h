// The table of medium kinds, which mounting and the media changer both read, and the table of the
// probes that find where a disk image's file systems lie: a new kind or probe is its own files and
// its entry in the table (medium_kinds.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/disk/image_window.h"
#include "platform/disk/medium_kind.h"

// The kind that mounts a host file of ST's sort; nullptr when none does.
const MediumKind* medium_kind_taking(const struct stat& st);
// The kind whose medium PATH (of ST's sort) holds, as a drive of OPTIONS takes it; nullptr when
// none.
const MediumKind* medium_kind_held(const std::string& path, const struct stat& st,
                                   const MediumOptions& options);
// The kind that a series pattern like PATH makes; the last kind (a folder) takes every name.
const MediumKind* medium_kind_named(const std::string& path);

// One area of a disk that a probe finds: a partition, by its number (as Linux numbers them: 1 to
// 4 the primary entries, 5 on the logical drives) and its type, and its window inside the disk.
struct DiskArea {
    int number;
    uint8_t type;
    bool fat_type; // one of the types that FAT12 and FAT16 file systems are given
    ImageWindow window;
};

// What a probe finds in a disk. A layout that is damaged past some area keeps the areas before it
// usable and says why the rest cannot be reached.
struct DiskLayout {
    bool found = false;          // the disk holds a layout of the probe's
    std::string fault;           // found: why the layout as a whole cannot be used ("" when it can)
    std::vector<DiskArea> areas; // in the order of their numbers
    std::string broken;          // why no area past the last one can be reached ("" when all can)
};

// A probe of a disk (a partition table, say) for the areas inside DISK where a file system may
// lie. FIRST is the disk's first sector (ImageWindow::FIRST_SECTOR_BYTES), read already.
struct ImageProbe {
    void (*probe)(const ImageWindow& disk, const uint8_t* first, DiskLayout* out);
};
// What the first probe of the table that knows DISK's layout finds in it; found false when none
// does.
DiskLayout disk_layout(const ImageWindow& disk, const uint8_t* first);
