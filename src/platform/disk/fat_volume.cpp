// The volume of a FAT12 or FAT16 image and its table: finding the file system on the disk and
// opening it, reading and writing the image within its bounds, and the table's entries, chains and
// free clusters, with the recovery after a failed write.
#include "fat_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fdi_container.h"
#include "platform/disk/medium_kinds.h"
#include "platform/disk/vhd_image.h"
#include "platform/io/signals_held.h"

using namespace fat_internal;

namespace {

// --- Writes, bounded by the image -------------------------------------------------------------

bool image_write(const FatVolume& v, uint64_t offset, const void* data, size_t length) {
    return !v.read_only && !v.unreadable && v.window.write_at(offset, data, length);
}

// --- Boot sector ------------------------------------------------------------------------------

// The geometry that a boot sector describes, or a reason why it describes none.
struct Geometry {
    uint32_t sector_bytes, sectors_per_cluster, reserved, fat_count, root_entries, fat_sectors;
    uint32_t total_sectors, clusters;
    bool fat16;
};

// The geometry that the boot sector BOOT (its first FIRST_SECTOR_BYTES) describes, of a file
// system in a window of WINDOW_BYTES.
const char* read_geometry(const uint8_t* boot, uint64_t window_bytes, Geometry* g) {
    using namespace boot_field;
    if (!(boot[JUMP] == 0xEB || boot[JUMP] == 0xE9)) return "no boot sector (no jump at its start)";
    g->sector_bytes = get16(boot + SECTOR_BYTES);
    if (const char* fault = ImageWindow::sector_bytes_fault(g->sector_bytes)) return fault;
    const uint32_t sector = g->sector_bytes;
    g->sectors_per_cluster = boot[SECTORS_PER_CLUSTER];
    uint32_t spc = g->sectors_per_cluster;
    if (spc == 0 || (spc & (spc - 1)) != 0) return "bad sectors per cluster";
    g->reserved = get16(boot + RESERVED_SECTORS);
    g->fat_count = boot[TABLES];
    g->root_entries = get16(boot + ROOT_ENTRIES);
    g->total_sectors = get16(boot + SECTORS16) ? get16(boot + SECTORS16) : get32(boot + SECTORS32);
    g->fat_sectors = get16(boot + TABLE_SECTORS);
    uint8_t media = boot[MEDIA];
    if (g->reserved == 0 || g->fat_count == 0 || g->fat_count > 4)
        return "bad reserved sectors or table count";
    if (media != 0xF0 && media < 0xF8) return "bad media byte";
    if (g->fat_sectors == 0 || g->root_entries == 0)
        return "not a FAT12 or FAT16 file system (FAT32?)";
    uint64_t meta = uint64_t{g->reserved} + uint64_t{g->fat_count} * g->fat_sectors +
                    root_sectors(g->root_entries, sector);
    if (g->total_sectors <= meta) return "no room for data";
    if (uint64_t{g->total_sectors} * sector > window_bytes)
        return "the image is shorter than its file system";
    uint64_t clusters = (g->total_sectors - meta) / spc;
    if (clusters == 0) return "no data clusters";
    if (clusters > MAX_FAT16_CLUSTERS) return "too many clusters for FAT16 (FAT32?)";
    g->clusters = static_cast<uint32_t>(clusters);
    g->fat16 = clusters > MAX_FAT12_CLUSTERS;
    uint64_t table_bytes = g->fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
    if (table_bytes > uint64_t{g->fat_sectors} * sector) return "the table is too small";
    return nullptr;
}

// The partitions of LAYOUT by number, as a reason lists them: "1, 2, 5".
std::string partition_numbers(const DiskLayout& layout) {
    std::string text;
    for (const DiskArea& area : layout.areas)
        text += (text.empty() ? "" : ", ") + std::to_string(area.number);
    return text;
}

std::string type_text(uint8_t type) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[type >> 4] + digits[type & 15];
}

// Whether AREA holds a FAT12/16 file system: its geometry in *G, else the reason in *REASON.
bool area_file_system(const DiskArea& area, Geometry* g, const char** reason) {
    uint8_t boot[ImageWindow::FIRST_SECTOR_BYTES];
    *reason = area.window.read_at(0, boot, sizeof boot)
                  ? read_geometry(boot, area.window.bytes(), g)
                  : "its boot sector cannot be read";
    return !*reason;
}

// The area of LAYOUT that is the drive: partition PARTITION, or for 0 the first FAT12/16
// partition in the order of their numbers whose file system reads. False with the reason, which
// follows the image's name.
bool chosen_area(const DiskLayout& layout, int partition, Geometry* g, const DiskArea** chosen,
                 std::string* reason) {
    const char* fault = nullptr;
    // A broken chain leaves an extended partition, an area itself, before it.
    const std::string unreached = layout.broken.empty() || layout.areas.empty()
                                      ? ""
                                      : " (past partition " +
                                            std::to_string(layout.areas.back().number) + ", " +
                                            layout.broken + ")";
    if (partition == 0) {
        std::string first_fault; // of the first FAT partition, which the user likely meant
        for (const DiskArea& area : layout.areas) {
            if (!area.fat_type) continue;
            if (area_file_system(area, g, &fault)) {
                *chosen = &area;
                return true;
            }
            if (first_fault.empty())
                first_fault = " (partition " + std::to_string(area.number) + ": " + fault + ")";
        }
        *reason =
            "holds no FAT12 or FAT16 partition" + (unreached.empty() ? first_fault : unreached);
        return false;
    }
    const std::string named = "partition " + std::to_string(partition);
    for (const DiskArea& area : layout.areas) {
        if (area.number != partition) continue;
        if (!area.fat_type) {
            *reason = named + " is of type " + type_text(area.type) + ", not FAT12 or FAT16";
            return false;
        }
        if (!area_file_system(area, g, &fault)) {
            *reason = named + " holds no FAT12 or FAT16 file system: " + fault;
            return false;
        }
        *chosen = &area;
        return true;
    }
    const std::string numbers = partition_numbers(layout);
    if (!layout.broken.empty())
        *reason = "has no " + named + " that can be reached" + unreached;
    else
        *reason = "has no " + named + " (" +
                  (numbers.empty() ? "it has none" : "it has " + numbers) + ")";
    return false;
}

// The FAT12/16 file system on the disk DISK: at its start (a diskette, or a disk without
// partitions), else in a partition that the probes find in it, PARTITION or the first FAT12/16
// one (0). Its geometry and its window, as long as the file system; else false with the reason,
// which follows the image's name in a message.
bool find_file_system(const ImageWindow& disk, int partition, Geometry* g, ImageWindow* found,
                      std::string* reason) {
    uint8_t boot[ImageWindow::FIRST_SECTOR_BYTES];
    const char* fault = disk.bytes() < sizeof boot ? "the image is shorter than a boot sector"
                        : !disk.read_at(0, boot, sizeof boot)
                            ? "its boot sector cannot be read"
                            : read_geometry(boot, disk.bytes(), g);
    const std::string not_image = "is not a FAT12 or FAT16 disk image: ";
    ImageWindow where = disk;
    if (!fault && partition != 0) {
        *reason = "has no partition table (it is one FAT volume), so no partition " +
                  std::to_string(partition);
        return false;
    }
    if (fault) {
        if (disk.bytes() < sizeof boot) {
            *reason = not_image + fault;
            return false;
        }
        const DiskLayout layout = disk_layout(disk, boot);
        if (!layout.found || !layout.fault.empty()) {
            // A sector that begins with no jump was no boot sector: what its table lacks says more.
            *reason = not_image + (layout.found && boot[boot_field::JUMP] != 0xEB &&
                                           boot[boot_field::JUMP] != 0xE9
                                       ? "its partition table is not valid: " + layout.fault
                                       : std::string(fault));
            return false;
        }
        const DiskArea* area = nullptr;
        if (!chosen_area(layout, partition, g, &area, reason)) return false;
        where = area->window;
    }
    // Within WHERE: the geometry was checked against its size.
    where.inner(0, uint64_t{g->total_sectors} * g->sector_bytes, g->sector_bytes, found);
    return true;
}

// The whole of what FD holds: its size, and the sectors that its own tables (a partition table)
// count in, which are a device's logical sectors and 512 bytes in an image file.
ImageWindow host_disk(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)))
        return ImageWindow(fd, 0, 0);
    if (S_ISREG(st.st_mode)) return ImageWindow(fd, 0, static_cast<uint64_t>(st.st_size));
    const off_t end = ::lseek(fd, 0, SEEK_END);
    int logical = 0;
    if (::ioctl(fd, BLKSSZGET, &logical) != 0 ||
        ImageWindow::sector_bytes_fault(static_cast<uint32_t>(logical)))
        logical = ImageWindow::FIRST_SECTOR_BYTES;
    return ImageWindow(fd, 0, end > 0 ? static_cast<uint64_t>(end) : 0,
                       static_cast<uint32_t>(logical));
}

// The disk that the image file FD holds: the whole file, or the disk of a container (a disk
// behind a header or a block table of its own: a VHD's, an FDI file's), whose window maps it.
// False with the reason, which follows the image's name, when a container cannot be used (a VHD
// whose checksum or table is wrong, an FDI header that does not agree with its disk).
bool file_disk(int fd, ImageWindow* disk, std::string* reason) {
    const ImageWindow whole = host_disk(fd);
    *disk = whole;
    std::string vhd_fault;
    if (vhd_disk(fd, whole.bytes(), disk, &vhd_fault)) {
        if (vhd_fault.empty()) return true;
        *reason = "is a VHD that cannot be used: " + vhd_fault;
        return false;
    }
    uint8_t first[ImageWindow::FIRST_SECTOR_BYTES];
    const char* fault = nullptr;
    if (whole.bytes() < sizeof first || !whole.read_at(0, first, sizeof first) ||
        !fdi::container(whole, first, disk, &fault) || !fault)
        return true;
    *reason = std::string("is not a FAT12 or FAT16 disk image: ") + fault;
    return false;
}

// Why a device cannot be opened, in the words that tell the user what to do about it.
std::string open_fault(const std::string& host_path, int error) {
    const std::string named = "'" + host_path + "': ";
    switch (error) {
    case EBUSY:
        return named + "mounted or held by another program";
    case ENOMEDIUM:
        return named + "no medium in the drive";
    default:
        return named + std::strerror(error);
    }
}

// --- The table --------------------------------------------------------------------------------

uint64_t fat_copy_offset(const FatVolume& v, uint32_t copy) {
    return v.fat_offset + uint64_t{copy} * v.fat.size();
}

// After a write of the image failed, what is kept of it may be ahead of the image. The table is
// read again from its first copy, which every change reaches before the others and which is
// sound whatever part of a change it holds, and written into the other copies so that they agree
// again; the directories are dropped, to be read again when next used. The chains of the files
// open for writing, whose data is in and whose table entries wait for their close, are chained in
// memory again. A table that cannot be read makes the volume unusable until it is read afresh.
// Always false: the write failed.
bool write_failed(FatVolume& v) {
    v.directories.clear();
    v.dirty_low = SIZE_MAX;
    v.dirty_high = 0;
    v.free_hint = 2;
    v.free_clusters = 0;
    if (!image_read(v, v.fat_offset, v.fat.data(), v.fat.size())) {
        v.unreadable = true;
        return false;
    }
    for (uint32_t c = 2; c <= v.clusters + 1; ++c)
        if (fat_get(v, c) == 0) ++v.free_clusters;
    SignalsHeld held{AllSignals{}};
    for (uint32_t copy = 1; copy < v.fat_count; ++copy)
        image_write(v, fat_copy_offset(v, copy), v.fat.data(), v.fat.size());
    keep_open_chains(v);
    return false;
}

} // namespace

namespace fat_internal {

// --- Shared with the directories and the streams ----------------------------------------------

// Offsets are the file system's own, from its boot sector.
bool image_read(const FatVolume& v, uint64_t offset, void* data, size_t length) {
    return v.window.read_at(offset, data, length);
}

void fat_set(FatVolume& v, uint32_t c, uint32_t value) {
    uint32_t old = fat_get(v, c);
    size_t at;
    if (v.fat16) {
        at = size_t{c} * 2;
        put16(&v.fat[at], value);
    } else {
        at = c + c / 2;
        uint32_t pair = get16(&v.fat[at]);
        pair = c & 1 ? (pair & 0x000F) | (value << 4) : (pair & 0xF000) | (value & 0xFFF);
        put16(&v.fat[at], pair);
    }
    v.dirty_low = std::min(v.dirty_low, at);
    v.dirty_high = std::max(v.dirty_high, at + 2);
    if (old == 0 && value != 0) --v.free_clusters;
    if (old != 0 && value == 0) {
        ++v.free_clusters;
        v.free_hint = std::min(v.free_hint, c);
    }
}

// Writes LENGTH bytes at OFFSET of the file system; when the host fails the write, what is kept
// of the image is read again from it.
bool put(FatVolume& v, uint64_t offset, const void* data, size_t length) {
    if (v.read_only || v.unreadable) return false;
    return image_write(v, offset, data, length) || write_failed(v);
}

void tables_from_memory(const FatVolume& v, uint64_t from, uint64_t to, uint8_t* out) {
    const uint64_t fat_bytes = v.fat.size();
    for (uint64_t at = from; at < to;) {
        uint64_t within = (at - v.fat_offset) % fat_bytes;
        uint64_t n = std::min(fat_bytes - within, to - at);
        std::memcpy(out + (at - from), &v.fat[within], n);
        at += n;
    }
}

// Writes the changed sectors of the table into every copy, the first copy first. The copies of a
// diskette's small table lie close together: from the first copy's changed sectors to the last
// copy's, they go in with one write (a write that short costs no more than one of a sector).
bool flush_fat(FatVolume& v) {
    if (v.dirty_low >= v.dirty_high) return true;
    constexpr uint64_t MOST_IN_ONE_WRITE = 8 * 1024;
    const size_t sector = v.window.sector_bytes();
    size_t low = v.dirty_low / sector * sector;
    size_t high = std::min(v.fat.size(), (v.dirty_high + sector - 1) / sector * sector);
    v.dirty_low = SIZE_MAX;
    v.dirty_high = 0;
    SignalsHeld held{AllSignals{}};
    const uint64_t start = v.fat_offset + low, end = fat_copy_offset(v, v.fat_count - 1) + high;
    if (v.fat_count > 1 && end - start <= MOST_IN_ONE_WRITE) {
        std::vector<uint8_t> span(end - start);
        tables_from_memory(v, start, end, span.data());
        return put(v, start, span.data(), span.size());
    }
    for (uint32_t copy = 0; copy < v.fat_count; ++copy)
        if (!put(v, fat_copy_offset(v, copy) + low, &v.fat[low], high - low)) return false;
    return true;
}

// The first free cluster, or 0 when the disk is full.
uint32_t first_free(FatVolume& v) {
    for (uint32_t c = v.free_hint; c <= v.clusters + 1; ++c)
        if (fat_get(v, c) == 0) {
            v.free_hint = c;
            return c;
        }
    v.free_hint = v.clusters + 2;
    return 0;
}

// The clusters of a chain from FIRST, at most LIMIT of them; false when the chain holds a
// cluster number out of range, runs into a free or bad cluster, or comes back on itself.
bool follow_chain(const FatVolume& v, uint32_t first, size_t limit, std::vector<uint32_t>* chain) {
    chain->clear();
    std::vector<bool> seen(v.clusters + 2);
    for (uint32_t c = first; chain->size() < limit;) {
        if (!is_cluster(v, c) || seen[c]) return false;
        seen[c] = true;
        chain->push_back(c);
        uint32_t next = fat_get(v, c);
        if (is_end(v, next)) return true;
        c = next;
    }
    return true;
}

// Frees a chain from FIRST, as far as it is sound.
void free_chain(FatVolume& v, uint32_t first) {
    std::vector<uint32_t> chain;
    follow_chain(v, first, v.clusters, &chain);
    for (uint32_t c : chain)
        fat_set(v, c, 0);
}

} // namespace fat_internal

// A file system has at least one data cluster, so an image always has free bytes when empty.
bool fat_is_image(const std::string& host_path, int partition) {
    return fat_empty_free_bytes(host_path, partition) > 0;
}

namespace {

// The file system on the host file at HOST_PATH (in PARTITION of a hard disk), read through a
// descriptor of its own that READ is handed while it is open; false when there is none, or READ
// fails.
template <typename Read>
bool with_file_system(const std::string& host_path, int partition, Read read) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    Geometry g;
    ImageWindow found;
    std::string reason;
    ImageWindow disk;
    bool ok = file_disk(fd, &disk, &reason) &&
              find_file_system(disk, partition, &g, &found, &reason) && read(g, found);
    ::close(fd);
    return ok;
}

} // namespace

uint64_t fat_empty_free_bytes(const std::string& host_path, int partition) {
    uint64_t bytes = 0;
    with_file_system(host_path, partition, [&](const Geometry& g, const ImageWindow&) {
        bytes = uint64_t{g.clusters} * g.sectors_per_cluster * g.sector_bytes;
        return true;
    });
    return bytes;
}

bool fat_identity(const std::string& host_path, FatIdentity* id, int partition) {
    return with_file_system(host_path, partition, [&](const Geometry& g, const ImageWindow& found) {
        using namespace boot_field;
        uint8_t boot[ImageWindow::FIRST_SECTOR_BYTES];
        const uint64_t root =
            (uint64_t{g.reserved} + uint64_t{g.fat_count} * g.fat_sectors) * g.sector_bytes;
        std::vector<uint8_t> entries(size_t{g.root_entries} * ENTRY);
        if (!found.read_at(0, boot, sizeof boot) ||
            !found.read_at(root, entries.data(), entries.size()))
            return false;
        *id = FatIdentity{};
        if (boot[EXTENDED] == 0x29) {
            id->serial = get32(boot + SERIAL);
            id->label.assign(reinterpret_cast<const char*>(boot + LABEL), 11);
        }
        // FNV-1a: a change anywhere in the root directory makes another medium.
        id->root = 14695981039346656037ull;
        for (uint8_t byte : entries)
            id->root = (id->root ^ byte) * 1099511628211ull;
        return true;
    });
}

namespace {

// Opens the image at HOST_PATH into V, for reading and writing where it may be written, and locks
// it; false with the reason in *ERROR.
bool open_locked(const std::string& host_path, FatVolume* v, std::string* error) {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // An image without owner-write permission is a write-protected diskette, also for root.
    struct stat st;
    v->read_only = ::stat(host_path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
    // A device is someone's disk: taken only when no one else has it open exclusively, which a
    // mounted file system does.
    if (::stat(host_path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) flags |= O_EXCL;
    if (!v->read_only) v->fd = ::open(host_path.c_str(), O_RDWR | flags);
    if (v->read_only || (v->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))) {
        v->fd = ::open(host_path.c_str(), O_RDONLY | flags);
        v->read_only = true;
    }
    if (v->fd < 0) {
        *error = open_fault(host_path, errno);
        return false;
    }
    if (::fstat(v->fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        *error = "'" + host_path + "' is neither a directory, a file nor a block device";
        return false;
    }
    if (!(st.st_mode & S_IWUSR)) v->read_only = true;
    v->device = S_ISBLK(st.st_mode);
    int protected_medium = 0;
    if (v->device && ::ioctl(v->fd, BLKROGET, &protected_medium) == 0 && protected_medium)
        v->read_only = true;
    if (v->device && host_disk(v->fd).bytes() == 0) {
        *error = open_fault(host_path, ENOMEDIUM);
        return false;
    }
    // Held until the volume closes: exclusive on an image that may be written, shared on a
    // write-protected one. A host whose file system has no locks gives none.
    if (::flock(v->fd, (v->read_only ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
        (errno == EWOULDBLOCK || errno == EAGAIN)) {
        *error = "'" + host_path + "': used by another process";
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<FatVolume> fat_open_volume(const std::string& host_path, std::string* error,
                                           int partition, const FatVolume* beside) {
    auto v = std::make_shared<FatVolume>();
    if (beside) {
        // The same open file, so the same lock: a second lock of the run's own would be refused.
        v->fd = ::fcntl(beside->fd, F_DUPFD_CLOEXEC, 3);
        v->read_only = beside->read_only;
        if (v->fd < 0) {
            *error = "'" + host_path + "': " + std::strerror(errno);
            return nullptr;
        }
    } else if (!open_locked(host_path, v.get(), error)) {
        return nullptr;
    }
    Geometry g;
    std::string reason;
    // Two partitions of one disk share its window's mapping, so that neither keeps a block table
    // that the other's writes have changed.
    bool found = true;
    if (beside)
        v->disk = beside->disk.on(v->fd);
    else
        found = file_disk(v->fd, &v->disk, &reason);
    if (!found || !find_file_system(v->disk, partition, &g, &v->window, &reason)) {
        *error = "'" + host_path + "' " + reason;
        return nullptr;
    }
    const uint32_t sector = g.sector_bytes;
    v->sectors_per_cluster = g.sectors_per_cluster;
    v->cluster_bytes = g.sectors_per_cluster * sector;
    v->fat_count = g.fat_count;
    v->fat_sectors = g.fat_sectors;
    v->root_entries = g.root_entries;
    v->fat_offset = uint64_t{g.reserved} * sector;
    v->root_offset = v->fat_offset + uint64_t{g.fat_count} * g.fat_sectors * sector;
    v->data_offset = v->root_offset + uint64_t{root_sectors(g.root_entries, sector)} * sector;
    v->clusters = g.clusters;
    v->fat16 = g.fat16;
    v->fat.resize(size_t{g.fat_sectors} * sector);
    if (!v->window.read_sectors(g.reserved, g.fat_sectors, v->fat.data())) {
        *error = "'" + host_path + "': its file allocation table cannot be read";
        return nullptr;
    }
    for (uint32_t c = 2; c <= v->clusters + 1; ++c)
        if (fat_get(*v, c) == 0) ++v->free_clusters;
    return v;
}

uint64_t fat_volume_start(const FatVolume& v) {
    return v.window.base();
}

// A device's medium may be taken out once the volume lets it go: what was written is on it first,
// and the device's buffers are dropped, so that the next medium is read from the drive.
FatVolume::~FatVolume() {
    if (fd < 0) return;
    if (device) {
        if (!read_only) ::fsync(fd);
        // The buffers' flush needs privileges that a user of the floppy drive may lack; the
        // cached pages are dropped either way.
        ::ioctl(fd, BLKFLSBUF, 0);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    ::close(fd);
}

bool fat_volume_in_use(const FatVolume& v) {
    return !v.open_entries.empty();
}

const CodePage& fat_volume_code_page(const FatVolume& v) {
    return *v.code_page;
}

DiskFree fat_disk_free(FatVolume& v) {
    DiskFree f;
    f.total_clusters = static_cast<uint16_t>(v.clusters);
    f.bytes_per_sector = static_cast<uint16_t>(v.window.sector_bytes());
    f.sectors_per_cluster = static_cast<uint16_t>(v.sectors_per_cluster);
    // 64 KiB clusters could carry the product past 32 bits; never report a wrapped figure.
    uint32_t limit = static_cast<uint32_t>(INT32_MAX / v.cluster_bytes);
    f.available_clusters = static_cast<uint16_t>(std::min(v.free_clusters, limit));
    return f;
}
