// The old machine's free-space figures for a disk of a given size, which every medium reports in.
#include <algorithm>

#include "platform/disk.h"

DiskFree disk_free_figures(uint64_t total_bytes, uint64_t free_bytes) {
    // The unit that the figures count in, whatever the host's own blocks are.
    constexpr uint64_t FREE_SPACE_UNIT = 512, MAX_CLUSTERS = 65535, MAX_SECTORS_PER_CLUSTER = 64;
    uint64_t sectors = total_bytes / FREE_SPACE_UNIT;
    uint64_t per_cluster = 1;
    while (per_cluster < MAX_SECTORS_PER_CLUSTER && sectors / per_cluster > MAX_CLUSTERS)
        per_cluster *= 2;
    uint64_t cluster = FREE_SPACE_UNIT * per_cluster;
    DiskFree f;
    f.available_clusters = static_cast<uint16_t>(std::min(free_bytes / cluster, MAX_CLUSTERS));
    f.total_clusters = static_cast<uint16_t>(std::min(sectors / per_cluster, MAX_CLUSTERS));
    f.bytes_per_sector = static_cast<uint16_t>(FREE_SPACE_UNIT);
    f.sectors_per_cluster = static_cast<uint16_t>(per_cluster);
    return f;
}
