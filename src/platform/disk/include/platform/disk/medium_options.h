// What a drive's options ask of its media beyond their paths: which partition of a hard disk is
// the drive, and the shape of the images that it makes. The drive table keeps one for each drive,
// and every kind of medium is handed it when it opens, sizes or makes one of the drive's media.
#pragma once

struct MediumOptions {
    // --partition: the number of the hard disk's partition that is the drive (1 to 4 the primary
    // entries, 5 on the logical drives), or 0 for the first FAT12/16 partition.
    int partition = 0;
    // --partitioned: an image made for the drive is a hard disk, its file system in a partition.
    bool partitioned = false;
    // The images made for the drive are VHD files (their names end in ".vhd"): hard disks always,
    // fixed, or dynamic with --vhd-dynamic.
    bool vhd = false;
    bool vhd_dynamic = false;
};
