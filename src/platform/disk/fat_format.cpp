// New FAT12/FAT16 images: the layout for a size, the boot sector and empty tables, raw, behind an
// FDI header or on a partitioned hard disk, written into a hidden file beside the image that takes
// the image's name only once it is whole.
#include "platform/disk/fat_format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fat_bytes.h"
#include "fdi_container.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/file_time.h"
#include "platform/disk/image_window.h"
#include "platform/disk/partition_table.h"
#include "platform/disk/vhd_image.h"
#include "platform/io/posix_io.h"

namespace {

// Every image made here has sectors of 512 bytes, as the diskettes of the old machine had, but
// for the diskettes of the machines whose sectors are larger.
constexpr uint32_t SECTOR = 512;

struct Layout {
    uint32_t total_sectors, sectors_per_cluster, root_entries, fat_sectors;
    uint8_t media;
    uint16_t sectors_per_track, heads;
    bool fat16;
    uint32_t hidden = 0; // the sectors of the disk before the file system (a partition's start)
    uint32_t sector_bytes = SECTOR;
    uint32_t fdi_type = 0; // its disk type in an FDI container; 0: it is never made in one
};

// The diskettes, by size, each with its own format's geometry and media byte: those of the old
// machine, and the 1.2M diskette of 1024-byte sectors (1232K), which has a size of its own.
const Layout DISKETTES[] = {
    {320, 1, 64, 1, 0xFE, 8, 1, false},    // 160K, single-sided
    {360, 1, 64, 2, 0xFC, 9, 1, false},    // 180K, single-sided
    {640, 2, 112, 1, 0xFF, 8, 2, false},   // 320K
    {720, 2, 112, 2, 0xFD, 9, 2, false},   // 360K
    {1440, 2, 112, 3, 0xF9, 9, 2, false},  // 720K
    {2400, 1, 224, 7, 0xF9, 15, 2, false}, // 1.2M
    {2880, 1, 224, 9, 0xF0, 18, 2, false}, // 1.44M
    {3360, 4, 16, 3, 0xF0, 21, 2, false},  // 1.68M DMF: 21 sectors a track, few root entries
    {5760, 2, 240, 9, 0xF0, 36, 2, false}, // 2.88M
    {1232, 1, 192, 2, 0xFE, 8, 2, false, 0, 1024, fdi::TYPE_1232K}, // 1232K: 77 cylinders
};

constexpr uint32_t RESERVED = 1, FATS = 2;

// A hard-disk layout: the smallest cluster that keeps the count within FAT12's limit, else
// within FAT16's, with a table just large enough.
bool disk_layout(uint32_t sectors, Layout* out) {
    for (uint32_t spc = 1; spc <= 64; spc *= 2) {
        for (bool fat16 : {false, true}) {
            Layout l{sectors, spc, 512, 1, 0xF8, 32, 64, fat16};
            uint32_t clusters = 0;
            for (int round = 0; round < 8; ++round) {
                uint32_t meta = RESERVED + FATS * l.fat_sectors + l.root_entries * ENTRY / SECTOR;
                if (sectors <= meta + spc) return false;
                clusters = (sectors - meta) / spc;
                uint64_t bytes =
                    fat16 ? (uint64_t{clusters} + 2) * 2 : ((uint64_t{clusters} + 2) * 3 + 1) / 2;
                uint32_t need = static_cast<uint32_t>((bytes + SECTOR - 1) / SECTOR);
                if (need <= l.fat_sectors) break;
                l.fat_sectors = need;
            }
            bool fits = fat16 ? clusters > MAX_FAT12_CLUSTERS && clusters <= MAX_FAT16_CLUSTERS
                              : clusters <= MAX_FAT12_CLUSTERS;
            if (fits) {
                *out = l;
                return true;
            }
        }
    }
    return false;
}

// An 11-byte, blank-padded label field: the boot sector's or a volume-label entry's name.
void label_field(const std::string& label, uint8_t* field) {
    std::memset(field, ' ', 11);
    std::memcpy(field, label.data(), std::min<size_t>(label.size(), 11));
}

// A serial of its own for every image made in the run: the time of the copy, as the old format
// service took it, stepped by an odd constant per image, so that no two images of one run share
// one and a fixed copy time gives the same serials in the same order on every run.
uint32_t next_serial() {
    static uint32_t made = 0;
    return static_cast<uint32_t>(copy_time()) + 0x9E3779B9u * made++;
}

void boot_sector(const Layout& l, uint32_t serial, const std::string& label, uint8_t* b) {
    using namespace boot_field;
    static const uint8_t jump[3] = {0xEB, 0x3C, 0x90};
    std::memcpy(b + JUMP, jump, 3);
    std::memcpy(b + MAKER, "RUDIVEZU", 8);
    put16(b + SECTOR_BYTES, l.sector_bytes);
    b[SECTORS_PER_CLUSTER] = static_cast<uint8_t>(l.sectors_per_cluster);
    put16(b + RESERVED_SECTORS, RESERVED);
    b[TABLES] = FATS;
    put16(b + ROOT_ENTRIES, l.root_entries);
    if (l.total_sectors < 65536)
        put16(b + SECTORS16, l.total_sectors);
    else
        put32(b + SECTORS32, l.total_sectors);
    b[MEDIA] = l.media;
    put16(b + TABLE_SECTORS, l.fat_sectors);
    put16(b + SECTORS_PER_TRACK, l.sectors_per_track);
    put16(b + HEADS, l.heads);
    put32(b + HIDDEN_SECTORS, l.hidden);
    b[DRIVE] = l.media == 0xF8 ? 0x80 : 0x00;
    b[EXTENDED] = 0x29;
    put32(b + SERIAL, serial);
    label_field(label.empty() ? "NO NAME" : label, b + LABEL);
    std::memcpy(b + TYPE, l.fat16 ? "FAT16   " : "FAT12   ", 8);
    // Booting it only asks the machine to try the next disk.
    static const uint8_t code[] = {0xCD, 0x18, 0xEB, 0xFE}; // int 18h; jmp $
    std::memcpy(b + CODE, code, sizeof code);
    b[SIGNATURE] = 0x55;
    b[SIGNATURE + 1] = 0xAA;
}

// The layout of a fresh file system of `bytes` bytes: a standard diskette's when the size is one,
// else one worked out for a small hard disk; false with the reason when no FAT12/16 has the size.
bool layout_for(uint64_t bytes, Layout* out, std::string* error) {
    Layout layout{};
    bool found = false;
    for (const Layout& l : DISKETTES)
        if (uint64_t{l.total_sectors} * l.sector_bytes == bytes) {
            layout = l;
            found = true;
        }
    if (!found && bytes % SECTOR != 0) {
        *error = "the size must be a whole number of 512-byte sectors";
        return false;
    }
    if (!found && (bytes < 64 * 1024 || bytes / SECTOR > UINT32_MAX ||
                   !disk_layout(static_cast<uint32_t>(bytes / SECTOR), &layout))) {
        *error = "no FAT12 or FAT16 file system has that size (64 KiB to 2 GiB)";
        return false;
    }
    *out = layout;
    return true;
}

// The layout of the file system in the partition of a hard disk of GEOMETRY: a hard disk's, its
// heads, sectors a track and hidden sectors the disk's.
bool partition_layout(const DiskGeometry& geometry, Layout* out, std::string* error) {
    const uint64_t sectors = geometry.cylinders ? geometry.partition_sectors() : 0;
    if (sectors == 0 || sectors > UINT32_MAX || !disk_layout(static_cast<uint32_t>(sectors), out)) {
        *error = "no FAT12 or FAT16 partition fills a disk of that size";
        return false;
    }
    out->sectors_per_track = static_cast<uint16_t>(geometry.sectors_per_track);
    out->heads = static_cast<uint16_t>(geometry.heads);
    out->hidden = static_cast<uint32_t>(geometry.partition_first());
    return true;
}

// The sizes of a partitioned image: from the smallest disk whose partition the format fills well
// to the largest that FAT16 and the table's 32-bit sector numbers still hold whole.
constexpr uint64_t FEWEST_DISK_BYTES = uint64_t{2} << 20, MOST_DISK_BYTES = uint64_t{2} << 30;

// The layout and the geometry of a new medium of BYTES made as OPTIONS ask: a hard disk with a
// partition table, or a file system from the first sector; false with the reason.
bool medium_layout(uint64_t bytes, const MediumOptions& options, Layout* layout,
                   DiskGeometry* geometry, std::string* error) {
    if (!options.partitioned && !options.vhd) return layout_for(bytes, layout, error);
    if (bytes < FEWEST_DISK_BYTES || bytes > MOST_DISK_BYTES) {
        *error = options.vhd ? "a VHD is 2M to 2047M" : "a partitioned hard disk is 2M to 2048M";
        return false;
    }
    *geometry = options.vhd ? vhd_geometry(bytes) : raw_disk_geometry(bytes);
    if (partition_layout(*geometry, layout, error)) return true;
    // The VHD's cylinders are rounded up: near 2 GiB, past what FAT16's largest clusters fill.
    if (options.vhd)
        *error = "a VHD of that size is " + std::to_string(geometry->sectors() * SECTOR) +
                 " bytes (whole cylinders), more than a FAT16 partition fills; 2047M at most";
    return false;
}

// Whether HOST_PATH names an FDI container: a name ending in .fdi, in any case.
bool fdi_named(const std::string& host_path) {
    static const char EXTENSION[] = ".fdi";
    const size_t n = sizeof EXTENSION - 1;
    return host_path.size() > n &&
           strcasecmp(host_path.c_str() + host_path.size() - n, EXTENSION) == 0;
}

// OPTIONS for a new image at HOST_PATH: a VHD file where its name says so.
MediumOptions options_at(const std::string& host_path, MediumOptions options) {
    options.vhd = options.vhd || vhd_named(host_path);
    return options;
}

// medium_layout for a new image at HOST_PATH: an FDI container holds only the diskettes that have
// a disk type of its own.
bool layout_at(const std::string& host_path, uint64_t bytes, const MediumOptions& options,
               Layout* layout, DiskGeometry* geometry, std::string* error) {
    if (!medium_layout(bytes, options, layout, geometry, error)) return false;
    if (fdi_named(host_path) && layout->fdi_type == 0) {
        *error = "an FDI image is made only in the 1232K format";
        return false;
    }
    return true;
}

} // namespace

bool fat_size_possible(const std::string& host_path, uint64_t bytes, std::string* error,
                       const MediumOptions& options) {
    Layout layout;
    DiskGeometry geometry;
    return layout_at(host_path, bytes, options_at(host_path, options), &layout, &geometry, error);
}

uint64_t fat_fresh_free_bytes(uint64_t bytes, const MediumOptions& options) {
    Layout l;
    DiskGeometry geometry;
    std::string error;
    if (!medium_layout(bytes, options, &l, &geometry, &error)) return 0;
    const uint32_t meta =
        RESERVED + FATS * l.fat_sectors + root_sectors(l.root_entries, l.sector_bytes);
    return uint64_t{(l.total_sectors - meta) / l.sectors_per_cluster} * l.sectors_per_cluster *
           l.sector_bytes;
}

namespace {

// The name that an image is made under, beside HOST_PATH: a dot (a hidden file of the host, which
// no drive shows), the image's own name cut to leave room, a dot and six random characters for
// mkostemp, so that a run killed while it formats leaves only this and never a half-made image
// under the real name.
std::string temporary_name(const std::string& host_path) {
    const size_t slash = host_path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : host_path.substr(0, slash + 1);
    const std::string base = host_path.substr(folder.size());
    constexpr size_t ROOM = NAME_MAX - 8; // the dot before, ".XXXXXX" after
    return folder + "." + base.substr(0, ROOM) + ".XXXXXX";
}

// TEMPORARY becomes HOST_PATH, never over a file that took the name meanwhile: renamed without
// replacing, or where the file system cannot do that, linked and unlinked. -1 with errno.
int rename_into_place(const std::string& temporary, const std::string& host_path) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, host_path.c_str(), RENAME_NOREPLACE) ==
        0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (::link(temporary.c_str(), host_path.c_str()) != 0) return -1;
    ::unlink(temporary.c_str());
    return 0;
}

// The format's own sectors, boot sector to root directory, into the file system's window WHERE;
// false with errno.
bool write_file_system(const ImageWindow& where, const Layout& layout, const std::string& label) {
    const uint32_t sector = layout.sector_bytes;
    std::vector<uint8_t> head(
        (RESERVED + FATS * layout.fat_sectors + root_sectors(layout.root_entries, sector)) *
        sector);
    boot_sector(layout, next_serial(), label, head.data());
    for (uint32_t copy = 0; copy < FATS; ++copy) {
        uint8_t* fat = &head[(RESERVED + copy * layout.fat_sectors) * sector];
        fat[0] = layout.media;
        fat[1] = fat[2] = 0xFF;
        if (layout.fat16) fat[3] = 0xFF;
    }
    if (!label.empty()) {
        // The label's entry takes the root directory's first slot, as the old label service put
        // it there.
        uint8_t* entry = &head[(RESERVED + FATS * layout.fat_sectors) * sector];
        label_field(label, entry + entry_field::NAME);
        entry[entry_field::ATTRIBUTES] = DOS_VOLUME_LABEL;
        uint16_t time, date;
        fat_time_fields(copy_time(), &time, &date);
        put16(entry + entry_field::TIME, time);
        put16(entry + entry_field::DATE, date);
    }
    return where.write_at(0, head.data(), head.size());
}

// The partition table of a disk of GEOMETRY and the file system of LAYOUT in its partition, into
// DISK; false with errno.
bool write_hard_disk(const ImageWindow& disk, const DiskGeometry& geometry, const Layout& layout,
                     const std::string& label) {
    ImageWindow partition;
    const uint64_t first = geometry.partition_first() * SECTOR;
    if (!disk.inner(first, geometry.partition_sectors() * SECTOR, SECTOR, &partition)) {
        errno = EINVAL;
        return false;
    }
    const uint8_t type = fat_partition_type(layout.fat16, layout.total_sectors);
    // The disk's signature comes from the same reproducible sequence as the volumes' serials.
    return write_partition_table(disk, geometry, type, next_serial()) &&
           write_file_system(partition, layout, label);
}

// The FDI header of a disk of LAYOUT, `bytes` long, into FILE's first fdi::HEADER_BYTES; false
// with errno.
bool write_fdi_header(const ImageWindow& file, const Layout& layout, uint64_t bytes) {
    std::vector<uint8_t> header(fdi::HEADER_BYTES, 0);
    put32(&header[fdi::DISK_TYPE], layout.fdi_type);
    put32(&header[fdi::HEADER_SIZE], fdi::HEADER_BYTES);
    put32(&header[fdi::DATA_SIZE], static_cast<uint32_t>(bytes));
    put32(&header[fdi::SECTOR_BYTES], layout.sector_bytes);
    put32(&header[fdi::SECTORS], layout.sectors_per_track);
    put32(&header[fdi::HEADS], layout.heads);
    put32(&header[fdi::CYLINDERS],
          layout.total_sectors / (uint32_t{layout.sectors_per_track} * layout.heads));
    return file.write_at(0, header.data(), header.size());
}

// A new medium of BYTES as OPTIONS ask into FD (behind an FDI header when FDI, in a VHD file when
// OPTIONS say so), on the medium before it has its name, so that a crash of the host cannot show
// the name over sectors that never arrived either; false with errno.
bool write_fresh(int fd, uint64_t bytes, const MediumOptions& options, bool fdi,
                 const Layout& layout, const DiskGeometry& geometry, const std::string& label) {
    const bool hard_disk = options.partitioned || options.vhd;
    const uint64_t size = hard_disk ? geometry.sectors() * SECTOR : bytes;
    ImageWindow disk;
    if (options.vhd) {
        if (!vhd_make(fd, geometry, options.vhd_dynamic, &disk)) return false;
    } else {
        const uint64_t base = fdi ? fdi::HEADER_BYTES : 0;
        if (::ftruncate(fd, static_cast<off_t>(base + size)) != 0) return false;
        const ImageWindow file(fd, 0, base + size);
        file.inner(base, size, layout.sector_bytes, &disk);
        if (fdi && !write_fdi_header(file, layout, bytes)) return false;
    }
    const bool written = hard_disk ? write_hard_disk(disk, geometry, layout, label)
                                   : write_file_system(disk, layout, label);
    return written && ::fsync(fd) == 0;
}

} // namespace

bool fat_format_image(const std::string& host_path, uint64_t bytes, const std::string& label,
                      std::string* error, bool* taken, const MediumOptions& asked) {
    if (taken) *taken = false;
    const MediumOptions options = options_at(host_path, asked);
    Layout layout;
    DiskGeometry geometry;
    if (!layout_at(host_path, bytes, options, &layout, &geometry, error)) return false;
    auto failed = [&](int saved) {
        if (taken) *taken = saved == EEXIST;
        *error = "'" + host_path + "': " + std::strerror(saved);
        return false;
    };
    struct stat st;
    if (::lstat(host_path.c_str(), &st) == 0) return failed(EEXIST);
    std::string temporary = temporary_name(host_path);
    // mkostemp makes it for the owner alone; an image gets the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return failed(errno);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 &&
              write_fresh(fd, bytes, options, fdi_named(host_path), layout, geometry, label);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename_into_place(temporary, host_path) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return failed(saved);
    }
    return true;
}

bool fat_format_device(int fd, uint64_t bytes, const std::string& label, std::string* error) {
    Layout layout;
    if (!layout_for(bytes, &layout, error)) return false;
    // A device has its size already: the format's own sectors go in place, then onto the medium.
    if (write_file_system(ImageWindow(fd, 0, bytes, layout.sector_bytes), layout, label) &&
        ::fsync(fd) == 0)
        return true;
    *error = std::strerror(errno);
    return false;
}

bool fat_is_diskette_size(uint64_t bytes) {
    for (const Layout& l : DISKETTES)
        if (uint64_t{l.total_sectors} * l.sector_bytes == bytes) return true;
    return false;
}

bool fat_image_as_made(int fd, uint32_t* serial) {
    using namespace boot_field;
    uint8_t sector[SECTOR];
    // Through a dynamic VHD's table, as the disk that it holds.
    if (!vhd_made_read(fd, 0, sector, SECTOR)) return false;
    // An FDI image that the format made holds its disk after a header of its own size.
    uint64_t start = 0;
    if (get32(sector + fdi::RESERVED) == 0 &&
        get32(sector + fdi::HEADER_SIZE) == fdi::HEADER_BYTES) {
        start = fdi::HEADER_BYTES;
        if (!vhd_made_read(fd, start, sector, SECTOR)) return false;
    } else if ((start = uint64_t{made_partition_first(sector)} * SECTOR) != 0) {
        // A hard disk's file system lies in the partition that the format made.
        if (!vhd_made_read(fd, start, sector, SECTOR)) return false;
    }
    *serial = get32(sector + SERIAL);
    const uint32_t sector_bytes = get16(sector + SECTOR_BYTES);
    const uint32_t reserved = get16(sector + RESERVED_SECTORS), fats = sector[TABLES];
    const uint32_t root_entries = get16(sector + ROOT_ENTRIES);
    const uint32_t fat_sectors = get16(sector + TABLE_SECTORS);
    bool made_size = sector_bytes == SECTOR;
    for (const Layout& l : DISKETTES)
        made_size = made_size || l.sector_bytes == sector_bytes;
    if (!made_size) return false; // not a layout that the format makes
    const uint64_t root = start + uint64_t{reserved + fats * fat_sectors} * sector_bytes;
    for (uint32_t slot = 0; slot < root_entries; ++slot) {
        if (slot % (SECTOR / ENTRY) == 0 &&
            !vhd_made_read(fd, root + uint64_t{slot} * ENTRY, sector, SECTOR))
            return false;
        const uint8_t* entry = sector + slot % (SECTOR / ENTRY) * ENTRY;
        if (slot == 0 && entry[entry_field::ATTRIBUTES] == DOS_VOLUME_LABEL)
            continue; // the label that the format wrote
        for (uint32_t i = 0; i < ENTRY; ++i)
            if (entry[i] != 0) return false;
    }
    return true;
}
