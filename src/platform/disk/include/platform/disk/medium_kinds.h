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
// The kind whose medium PATH (of ST's sort) holds; nullptr when none.
const MediumKind* medium_kind_held(const std::string& path, const struct stat& st);
// The kind that a series pattern like PATH makes; the last kind (a folder) takes every name.
const MediumKind* medium_kind_named(const std::string& path);

// A probe of a disk (a partition table, a container's header): the windows inside DISK where a
// file system may lie, in the order in which they are tried, added to *OUT; none when DISK holds
// no layout of the probe's. FIRST is the disk's first sector (ImageWindow::FIRST_SECTOR_BYTES),
// read already. The reason why DISK, which holds the probe's layout, cannot be read by it, else
// nullptr.
struct ImageProbe {
    const char* (*windows)(const ImageWindow& disk, const uint8_t* first,
                           std::vector<ImageWindow>* out);
};
// What every probe finds inside DISK, in the order of the probes' table: where a disk image's
// file system lies when it does not start at the disk's first sector. *REASON (where given) gets
// the first reason a probe gave why its layout cannot be read, else nullptr.
std::vector<ImageWindow> image_windows(const ImageWindow& disk, const uint8_t* first,
                                       const char** reason = nullptr);
