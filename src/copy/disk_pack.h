// Planning a multiple-disk copy onto disks: the files in name order, each disk filled until the
// next file does not fit, as the copy goes by itself; and packed by first-fit decreasing, the
// largest file first into the first disk with room. Sizes count in clusters, and a disk's room in
// clusters and directory entries, the directories that its files go into included.
#pragma once

#include <cstdint>
#include <vector>

// What one disk has for the job's files. The directory that their entries go into may lack some
// levels there: the first of those levels then takes an entry where the disk's tree ends, each of
// the others a cluster, and the deepest as many clusters as its entries fill.
struct DiskRoom {
    int64_t clusters = 0; // free clusters
    // Free entries of the deepest directory that the disk holds of the target's path: the target
    // directory itself, or the one that its first missing level goes into.
    int64_t entries = 0;
    int missing_levels = 0; // levels of the target's path that the disk must be given
    bool grows = false;     // that directory takes a free cluster for more entries (a subdirectory)
};

// The shape of the job on every disk.
struct PackShape {
    int64_t cluster_bytes = 512;
    DiskRoom first; // the disk in the drive now
    DiskRoom empty; // every disk after it, as a fresh medium's layout gives it
};

// The disk (0 = the one in the drive) that each file of SIZES goes onto, in name order or packed;
// -1 for a file that no disk has room for. ENTRIES gives each file's new directory entries (its
// long-name slots with its entry), 1 where it gives none.
std::vector<int> plan_disks(const std::vector<int64_t>& sizes, const PackShape& shape, bool packed,
                            const std::vector<int64_t>& entries = {});
// How many disks a plan uses: one more than its last disk; 1 when it places no file.
int disks_of(const std::vector<int>& plan);
// The order in which the copy takes the files of SIZES (indexes into it) and, for each, whether
// the next disk goes in before it: the packed plan when it needs fewer disks than name order,
// each disk's files in name order; else name order, where the copy finds its own disk changes.
struct DiskOrder {
    std::vector<int> files;
    std::vector<bool> next_disk_before;
};
DiskOrder pack_order(const std::vector<int64_t>& sizes, const PackShape& shape,
                     const std::vector<int64_t>& entries = {});
