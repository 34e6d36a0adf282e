// The plans of disk_pack.h: next fit in name order and first-fit decreasing, over the same
// measure of what a disk holds.
#include "copy/disk_pack.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr int64_t ENTRY_BYTES = 32;

// What the files on one disk take so far.
struct DiskUse {
    int64_t clusters = 0;
    int64_t entries = 0; // a long name's slots with its entry
};

int64_t clusters_of(int64_t bytes, int64_t cluster_bytes) {
    return (bytes + cluster_bytes - 1) / cluster_bytes;
}

// True when USE and one more file of CLUSTERS and ENTRIES fit into ROOM, with the directories
// and the directory clusters that the disk must be given for them.
bool fits(const DiskUse& use, int64_t clusters, int64_t entries, const DiskRoom& room,
          const PackShape& shape) {
    const int64_t files = use.entries + entries;
    int64_t need_clusters = use.clusters + clusters;
    // What goes into the deepest directory there: the files, or the first missing level's entry.
    const int64_t there = room.missing_levels > 0 ? 1 : files;
    if (there > room.entries) {
        if (!room.grows) return false;
        need_clusters += clusters_of((there - room.entries) * ENTRY_BYTES, shape.cluster_bytes);
    }
    // Each level made takes a cluster; the deepest holds "." and ".." with the files' entries.
    if (room.missing_levels > 0)
        need_clusters +=
            room.missing_levels - 1 + clusters_of((files + 2) * ENTRY_BYTES, shape.cluster_bytes);
    return need_clusters <= room.clusters;
}

const DiskRoom& room_of(size_t disk, const PackShape& shape) {
    return disk == 0 ? shape.first : shape.empty;
}

} // namespace

std::vector<int> plan_disks(const std::vector<int64_t>& sizes, const PackShape& shape, bool packed,
                            const std::vector<int64_t>& entries) {
    std::vector<int> plan(sizes.size(), -1);
    std::vector<size_t> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    // Largest first; equal sizes keep their name order.
    if (packed)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    std::vector<DiskUse> disks(1);
    for (size_t i : order) {
        const int64_t clusters = clusters_of(sizes[i], shape.cluster_bytes);
        const int64_t slots = i < entries.size() ? entries[i] : 1;
        // A file that an empty disk cannot hold is on none; the copy reports it.
        if (!fits(DiskUse{}, clusters, slots, shape.empty, shape) &&
            !fits(DiskUse{}, clusters, slots, shape.first, shape))
            continue;
        // Name order never goes back to an earlier disk; packing tries every disk from the first.
        size_t disk = packed ? 0 : disks.size() - 1;
        while (disk < disks.size() &&
               !fits(disks[disk], clusters, slots, room_of(disk, shape), shape))
            disk++;
        if (disk == disks.size()) {
            disks.emplace_back();
            if (!fits(disks[disk], clusters, slots, room_of(disk, shape), shape)) continue;
        }
        disks[disk].clusters += clusters;
        disks[disk].entries += slots;
        plan[i] = static_cast<int>(disk);
    }
    return plan;
}

int disks_of(const std::vector<int>& plan) {
    int last = 0;
    for (int disk : plan)
        last = std::max(last, disk);
    return last + 1;
}

DiskOrder pack_order(const std::vector<int64_t>& sizes, const PackShape& shape,
                     const std::vector<int64_t>& entries) {
    DiskOrder order;
    order.files.resize(sizes.size());
    std::iota(order.files.begin(), order.files.end(), 0);
    order.next_disk_before.assign(sizes.size(), false);
    const std::vector<int> packed = plan_disks(sizes, shape, true, entries);
    if (disks_of(packed) >= disks_of(plan_disks(sizes, shape, false, entries))) return order;
    // A file on no disk stays with the first disk's files, where the copy reports it.
    auto disk_of = [&](int i) { return std::max(packed[static_cast<size_t>(i)], 0); };
    std::stable_sort(order.files.begin(), order.files.end(),
                     [&](int a, int b) { return disk_of(a) < disk_of(b); });
    for (size_t k = 1; k < order.files.size(); k++)
        order.next_disk_before[k] = disk_of(order.files[k]) != disk_of(order.files[k - 1]);
    return order;
}
