// FAT12 and FAT16 images read and written in place. Every write keeps the image sound should the
// run be cut off: file data goes into free clusters first, then the table entries that chain them
// (into every copy of the table), then a new file's long-name slots (fat_long_name.h), then the
// directory entry that gives the file its size, and signals wait while the table and an entry
// are written, in every run, so an interrupted copy leaves at most lost clusters (and slots that
// no entry claims), never a cross-linked file or one longer than its chain. A write
// that the host fails leaves nothing kept in memory ahead of the image: the table and the
// directories are read again from it. Every read and write of the image is checked against the
// image's size, and every cluster number and chain read from it is checked before it is used, so
// a corrupt image fails cleanly. An image is locked (flock) for as long as a volume holds it, so
// that no other process writes it meanwhile.
//
// The file stays whole: the volume and the streams on it share the table, the free-cluster
// search, the directory cache, the entries' time stamps and the recovery after a failed write,
// and every change of one is a change of the others' invariants.
#include "platform/disk/fat_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fat_bytes.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/dos_name.h"
#include "platform/disk/fat_long_name.h"
#include "platform/disk/file_time.h"
#include "platform/io/posix_io.h"
#include "platform/io/signals_held.h"
#include "platform/stream.h"

// One 32-byte directory entry and where it lies in the image.
struct FatSlot {
    uint64_t offset;
    uint8_t raw[32];
};

// A directory as last read or written: its slots and the clusters it lies in (none for the
// root). The image is written through, so what is kept stays what the image holds.
struct FatCachedDirectory {
    uint32_t first; // 0 for the root
    std::vector<FatSlot> slots;
    std::vector<uint32_t> chain;
    bool whole = true; // false when the chain runs on past the most a directory may hold
};

namespace {
struct FatStream;
} // namespace

struct FatVolume {
    int fd = -1;
    bool read_only = false;   // a write-protected diskette: every write is refused
    bool unreadable = false;  // a write failed and the table could not be read again
    uint64_t base = 0;        // where the file system starts: 0, or its partition's first byte
    uint64_t image_bytes = 0; // the file system's own size; nothing is read or written beyond
    uint32_t sectors_per_cluster = 0;
    uint32_t cluster_bytes = 0;
    uint32_t fat_count = 0;
    uint32_t fat_sectors = 0;
    uint32_t root_entries = 0;
    uint64_t fat_offset = 0;  // the first copy of the table
    uint64_t root_offset = 0; // the root directory
    uint64_t data_offset = 0; // cluster 2
    uint32_t clusters = 0;    // data clusters: numbers 2 to clusters + 1
    bool fat16 = false;
    std::vector<uint8_t> fat;                    // the first copy of the table, as on disk
    size_t dirty_low = SIZE_MAX, dirty_high = 0; // bytes of `fat` not yet written out
    uint32_t free_clusters = 0;
    uint32_t free_hint = 2; // no cluster below this one is free
    struct OpenEntry {
        uint64_t entry; // where the file's directory entry lies
        bool writing;
        FatStream* stream;
    };
    std::vector<OpenEntry> open_entries;         // files with a stream open
    std::vector<FatCachedDirectory> directories; // the few directories last used, newest last
    ~FatVolume() {
        if (fd >= 0) ::close(fd);
    }
};

namespace {

constexpr size_t MAX_DIRECTORY_ENTRIES = 65536;

// --- Host reads and writes, bounded by the image ----------------------------------------------

bool inside(const FatVolume& v, uint64_t offset, size_t length) {
    return offset <= v.image_bytes && length <= v.image_bytes - offset;
}
// Offsets are the file system's own, from its boot sector.
bool image_read(const FatVolume& v, uint64_t offset, void* data, size_t length) {
    return inside(v, offset, length) && pread_all(v.fd, v.base + offset, data, length);
}
bool image_write(const FatVolume& v, uint64_t offset, const void* data, size_t length) {
    return !v.read_only && !v.unreadable && inside(v, offset, length) &&
           pwrite_all(v.fd, v.base + offset, data, length);
}

// --- Boot sector ------------------------------------------------------------------------------

// The geometry that a boot sector describes, or a reason why it describes none.
struct Geometry {
    uint32_t sectors_per_cluster, reserved, fat_count, root_entries, fat_sectors, total_sectors;
    uint32_t clusters;
    bool fat16;
};

const char* read_geometry(const uint8_t* boot, uint64_t host_bytes, Geometry* g) {
    if (!(boot[0] == 0xEB || boot[0] == 0xE9)) return "no boot sector (no jump at its start)";
    if (get16(boot + 11) != SECTOR) return "sectors are not 512 bytes";
    g->sectors_per_cluster = boot[13];
    uint32_t spc = g->sectors_per_cluster;
    if (spc == 0 || (spc & (spc - 1)) != 0) return "bad sectors per cluster";
    g->reserved = get16(boot + 14);
    g->fat_count = boot[16];
    g->root_entries = get16(boot + 17);
    g->total_sectors = get16(boot + 19) ? get16(boot + 19) : get32(boot + 32);
    g->fat_sectors = get16(boot + 22);
    uint8_t media = boot[21];
    if (g->reserved == 0 || g->fat_count == 0 || g->fat_count > 4)
        return "bad reserved sectors or table count";
    if (media != 0xF0 && media < 0xF8) return "bad media byte";
    if (g->fat_sectors == 0 || g->root_entries == 0)
        return "not a FAT12 or FAT16 file system (FAT32?)";
    uint64_t meta = uint64_t{g->reserved} + uint64_t{g->fat_count} * g->fat_sectors +
                    root_sectors(g->root_entries);
    if (g->total_sectors <= meta) return "no room for data";
    if (uint64_t{g->total_sectors} * SECTOR > host_bytes)
        return "the image is shorter than its file system";
    uint64_t clusters = (g->total_sectors - meta) / spc;
    if (clusters == 0) return "no data clusters";
    if (clusters > MAX_FAT16_CLUSTERS) return "too many clusters for FAT16 (FAT32?)";
    g->clusters = static_cast<uint32_t>(clusters);
    g->fat16 = clusters > MAX_FAT12_CLUSTERS;
    uint64_t table_bytes = g->fat16 ? (clusters + 2) * 2 : ((clusters + 2) * 3 + 1) / 2;
    if (table_bytes > uint64_t{g->fat_sectors} * SECTOR) return "the table is too small";
    return nullptr;
}

// The FAT12/16 file system on a disk: at its start (a diskette, or a disk without partitions),
// else in the first FAT12/16 partition of its partition table. Its geometry and first byte, or
// the reason why there is none.
const char* find_file_system(int fd, uint64_t host_bytes, Geometry* g, uint64_t* base) {
    uint8_t boot[SECTOR];
    *base = 0;
    if (host_bytes < SECTOR) return "the image is shorter than a boot sector";
    if (!pread_all(fd, 0, boot, SECTOR)) return "its boot sector cannot be read";
    const char* reason = read_geometry(boot, host_bytes, g);
    if (!reason || boot[510] != 0x55 || boot[511] != 0xAA) return reason;
    static const uint8_t fat_types[] = {0x01, 0x04, 0x06, 0x0E};
    for (int i = 0; i < 4; ++i) {
        const uint8_t* entry = boot + 446 + 16 * i;
        uint64_t start = uint64_t{get32(entry + 8)} * SECTOR;
        uint64_t length = uint64_t{get32(entry + 12)} * SECTOR;
        uint8_t first[SECTOR];
        if (std::find(std::begin(fat_types), std::end(fat_types), entry[4]) ==
                std::end(fat_types) ||
            start == 0 || start > host_bytes || length > host_bytes - start ||
            !pread_all(fd, start, first, SECTOR) || read_geometry(first, length, g))
            continue;
        *base = start;
        return nullptr;
    }
    return reason;
}

uint64_t host_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return 0;
    if (S_ISREG(st.st_mode)) return static_cast<uint64_t>(st.st_size);
    if (!S_ISBLK(st.st_mode)) return 0;
    off_t end = ::lseek(fd, 0, SEEK_END);
    return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// --- The table --------------------------------------------------------------------------------

uint32_t end_of_chain(const FatVolume& v) {
    return v.fat16 ? 0xFFFF : 0xFFF;
}
bool is_cluster(const FatVolume& v, uint32_t c) {
    return c >= 2 && c <= v.clusters + 1;
}
bool is_end(const FatVolume& v, uint32_t value) {
    return value >= (v.fat16 ? 0xFFF8u : 0xFF8u);
}

uint32_t fat_get(const FatVolume& v, uint32_t c) {
    if (v.fat16) return get16(&v.fat[size_t{c} * 2]);
    uint32_t pair = get16(&v.fat[c + c / 2]);
    return c & 1 ? pair >> 4 : pair & 0xFFF;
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

uint64_t fat_copy_offset(const FatVolume& v, uint32_t copy) {
    return v.fat_offset + uint64_t{copy} * v.fat_sectors * SECTOR;
}

void keep_open_chains(FatVolume& v);
void keep_open_entries(FatVolume& v);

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

// Writes LENGTH bytes at OFFSET of the file system; when the host fails the write, what is kept
// of the image is read again from it.
bool put(FatVolume& v, uint64_t offset, const void* data, size_t length) {
    if (v.read_only || v.unreadable) return false;
    return image_write(v, offset, data, length) || write_failed(v);
}

// Writes the changed sectors of the table into every copy, the first copy first.
bool flush_fat(FatVolume& v) {
    if (v.dirty_low >= v.dirty_high) return true;
    size_t low = v.dirty_low / SECTOR * SECTOR;
    size_t high = std::min(v.fat.size(), (v.dirty_high + SECTOR - 1) / SECTOR * SECTOR);
    v.dirty_low = SIZE_MAX;
    v.dirty_high = 0;
    SignalsHeld held{AllSignals{}};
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

uint64_t cluster_offset(const FatVolume& v, uint32_t c) {
    return v.data_offset + uint64_t{c - 2} * v.cluster_bytes;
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

// --- Directories ------------------------------------------------------------------------------

using Slot = FatSlot;

// A copy's source and target directories, and room for a few more; each may hold up to 65,536
// entries, so there are few.
constexpr size_t CACHED_DIRECTORIES = 4;

// A directory, read from the image unless it is kept already; nullptr when it cannot be read.
// What it gives stays valid until the directory grows, another one is read or a write fails.
const FatCachedDirectory* read_directory(FatVolume& v, FatDirectory dir) {
    if (v.unreadable) return nullptr;
    for (const FatCachedDirectory& d : v.directories)
        if (d.first == dir) return &d;
    FatCachedDirectory d{dir, {}, {}};
    std::vector<std::pair<uint64_t, size_t>> extents; // offset, bytes
    if (dir == 0) {
        extents.push_back({v.root_offset, size_t{v.root_entries} * ENTRY});
    } else {
        // A directory holds 65,536 entries at most; a chain that runs on (a file's, in a damaged
        // image) is read no further and never grown.
        size_t limit = std::max<size_t>(1, MAX_DIRECTORY_ENTRIES * ENTRY / v.cluster_bytes);
        if (!follow_chain(v, dir, limit, &d.chain)) return nullptr;
        d.whole = d.chain.size() < limit || is_end(v, fat_get(v, d.chain.back()));
        for (uint32_t c : d.chain)
            extents.push_back({cluster_offset(v, c), v.cluster_bytes});
    }
    std::vector<uint8_t> bytes;
    for (auto [offset, length] : extents) {
        bytes.resize(length);
        if (!image_read(v, offset, bytes.data(), length)) return nullptr;
        for (size_t at = 0; at < length; at += ENTRY) {
            Slot s;
            s.offset = offset + at;
            std::memcpy(s.raw, &bytes[at], ENTRY);
            d.slots.push_back(s);
        }
    }
    if (v.directories.size() >= CACHED_DIRECTORIES) v.directories.erase(v.directories.begin());
    v.directories.push_back(std::move(d));
    keep_open_entries(v); // the entries that files open for writing give themselves at close
    return &v.directories.back();
}

// Forgets a kept directory, once its chain has changed.
void drop_directory(FatVolume& v, FatDirectory dir) {
    auto& dirs = v.directories;
    dirs.erase(std::remove_if(dirs.begin(), dirs.end(),
                              [dir](const FatCachedDirectory& d) { return d.first == dir; }),
               dirs.end());
}

bool is_end_slot(const Slot& s) {
    return s.raw[0] == 0x00;
}
bool is_unused(const Slot& s) {
    return s.raw[0] == 0x00 || s.raw[0] == 0xE5;
}
bool is_long_name(const Slot& s) {
    return (s.raw[11] & 0x3F) == 0x0F;
}

// The long name that valid long-name slots right before the entry at INDEX give it, and how many
// slots it takes.
bool long_name_at(const std::vector<Slot>& slots, size_t index, std::u16string* name,
                  size_t* used) {
    constexpr size_t MOST = long_slots_for(MAX_LONG_NAME_UNITS);
    const uint8_t* before[MOST];
    size_t count = 0;
    for (size_t i = index; i-- > 0 && count < MOST;)
        before[count++] = slots[i].raw;
    return read_long_slots(before, count, long_name_sum(slots[index].raw), name, used);
}

// The entry's 11 name bytes as they compare: letters upper-cased (the lower-case flag byte is
// ignored), a leading 0x05 read as 0xE5.
void name_key(const uint8_t* raw, char key[11]) {
    for (int i = 0; i < 11; ++i) {
        key[i] = ascii_upper(static_cast<char>(raw[i]));
    }
    if (raw[0] == 0x05) key[0] = static_cast<char>(0xE5);
}

// The live entries of a directory (no long-name slots, no "." or ".."), up to its end mark.
template <typename Visit> void for_each_entry(const std::vector<Slot>& slots, Visit visit) {
    for (const Slot& s : slots) {
        if (is_end_slot(s)) return;
        if (s.raw[0] == 0xE5 || is_long_name(s) || s.raw[0] == '.') continue;
        if (visit(s)) return;
    }
}

// Whether an entry's name is KEY (upper case, 11 bytes), letters compared without case and a
// leading 0x05 read as 0xE5; most entries differ in their first bytes, so it stops at the first
// that differs.
bool has_name(const uint8_t* raw, const char key[11]) {
    for (int i = 0; i < 11; ++i) {
        char c = ascii_upper(static_cast<char>(i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]));
        if (c != key[i]) return false;
    }
    return true;
}

// The live entry named NAME that is not a volume label.
const Slot* find_entry(const std::vector<Slot>& slots, const std::string& name) {
    char key[11];
    if (!name_key_of(name, key)) return nullptr;
    const Slot* found = nullptr;
    for_each_entry(slots, [&](const Slot& s) {
        if ((s.raw[11] & DOS_VOLUME_LABEL) || !has_name(s.raw, key)) return false;
        found = &s;
        return true;
    });
    return found;
}

uint32_t start_of(const Slot& s) {
    return get16(s.raw + 26);
}
uint32_t size_of(const Slot& s) {
    return get32(s.raw + 28);
}
bool is_regular(const Slot& s) {
    return !(s.raw[11] & (DOS_DIRECTORY | DOS_VOLUME_LABEL));
}

// SECONDS in the entry's time and date fields.
void stamp(uint8_t* raw, int64_t seconds) {
    uint16_t time, date;
    fat_time_fields(seconds, &time, &date);
    put16(raw + 22, time);
    put16(raw + 24, date);
}

// Puts an entry into the directory kept of it, not yet into the image.
void keep_entry(FatVolume& v, uint64_t offset, const uint8_t* raw) {
    for (FatCachedDirectory& d : v.directories) {
        size_t index = SIZE_MAX;
        if (d.first == 0 && offset >= v.root_offset) {
            index = (offset - v.root_offset) / ENTRY;
        } else if (d.first != 0 && offset >= v.data_offset) {
            uint64_t c = (offset - v.data_offset) / v.cluster_bytes + 2;
            auto at = std::find(d.chain.begin(), d.chain.end(), c);
            if (at != d.chain.end())
                index = static_cast<size_t>(at - d.chain.begin()) * (v.cluster_bytes / ENTRY) +
                        (offset - v.data_offset) % v.cluster_bytes / ENTRY;
        }
        if (index < d.slots.size() && d.slots[index].offset == offset)
            std::memcpy(d.slots[index].raw, raw, ENTRY);
    }
}

// Writes an entry into the image and then into the directory kept of it.
bool write_entry(FatVolume& v, uint64_t offset, const uint8_t* raw) {
    SignalsHeld held{AllSignals{}};
    if (!put(v, offset, raw, ENTRY)) return false;
    keep_entry(v, offset, raw);
    return true;
}

// The most bytes written at once to bring the tables and a root entry into step.
constexpr uint64_t MAX_COMMIT_BYTES = 64 * 1024;

// Writes the changed part of the table, into every copy, and then the entry at ENTRY_OFFSET,
// signals held. The copies and the root directory lie one after the other, so for an entry of
// the root the whole span from the first changed sector on is written from memory in one write.
bool other_entry_waits(const FatVolume& v, uint64_t from, uint64_t to, uint64_t entry);

bool commit(FatVolume& v, uint64_t entry_offset, const uint8_t* raw) {
    if (v.dirty_low >= v.dirty_high) return write_entry(v, entry_offset, raw);
    SignalsHeld held{AllSignals{}};
    uint64_t start = v.fat_offset + v.dirty_low / SECTOR * SECTOR;
    uint64_t end = entry_offset + ENTRY;
    const FatCachedDirectory* root = nullptr;
    for (const FatCachedDirectory& d : v.directories)
        if (d.first == 0) root = &d;
    bool in_root = entry_offset >= v.root_offset && entry_offset < v.data_offset;
    // Another file's entry that waits for its own close stays as the image holds it.
    if (root && in_root && end - start <= MAX_COMMIT_BYTES &&
        !other_entry_waits(v, v.root_offset, end, entry_offset)) {
        std::vector<uint8_t> span(end - start);
        uint64_t fat_bytes = uint64_t{v.fat_sectors} * SECTOR;
        for (uint64_t at = start; at < v.root_offset;) { // each copy of the table, from memory
            uint64_t within = (at - v.fat_offset) % fat_bytes;
            uint64_t n = fat_bytes - within;
            std::memcpy(&span[at - start], &v.fat[within], n);
            at += n;
        }
        for (const Slot& slot : root->slots)
            if (slot.offset >= v.root_offset && slot.offset < end)
                std::memcpy(&span[slot.offset - start], slot.raw, ENTRY);
        std::memcpy(&span[entry_offset - start], raw, ENTRY);
        v.dirty_low = SIZE_MAX;
        v.dirty_high = 0;
        if (!put(v, start, span.data(), span.size())) return false;
        keep_entry(v, entry_offset, raw);
        return true;
    }
    return flush_fat(v) && write_entry(v, entry_offset, raw);
}

// Frees a chain from FIRST, as far as it is sound.
void free_chain(FatVolume& v, uint32_t first) {
    std::vector<uint32_t> chain;
    follow_chain(v, first, v.clusters, &chain);
    for (uint32_t c : chain)
        fat_set(v, c, 0);
}

// A zeroed cluster for a directory to grow into, already chained after TAIL in the table (not
// yet written out); 0 when the disk is full or the write fails.
uint32_t grow_directory(FatVolume& v, FatDirectory dir, uint32_t tail) {
    drop_directory(v, dir);
    uint32_t c = first_free(v);
    if (c == 0) return 0;
    std::vector<uint8_t> zeros(v.cluster_bytes);
    if (!put(v, cluster_offset(v, c), zeros.data(), zeros.size())) return 0;
    SignalsHeld held{AllSignals{}};
    fat_set(v, c, end_of_chain(v));
    if (!flush_fat(v)) return 0;
    fat_set(v, tail, c);
    if (!flush_fat(v)) return 0;
    return c;
}

// The index past the last of COUNT free slots in a row, the first such run, or 0 when there is
// none; *trailing the free slots at the directory's end. Every slot past the end mark is free,
// whatever it holds.
size_t free_run_end(const std::vector<Slot>& slots, size_t count, size_t* trailing) {
    size_t end = std::find_if(slots.begin(), slots.end(), is_end_slot) - slots.begin();
    size_t run = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        run = i >= end || is_unused(slots[i]) ? run + 1 : 0;
        if (run == count) return i + 1;
    }
    *trailing = run;
    return 0;
}

// Whether a subdirectory may grow by another cluster: the root cannot, nor one that holds the
// most entries a directory may or whose chain runs on.
bool may_grow(const FatCachedDirectory& d) {
    return d.first != 0 && !d.chain.empty() && d.whole && d.slots.size() < MAX_DIRECTORY_ENTRIES;
}

// COUNT free slots in a row for a new entry and the long-name slots before it: the first deleted
// or unused ones, else the end of a subdirectory grown by new clusters; the root directory cannot
// grow. False when there is no room for them all: the directory is full for that name.
bool free_run(FatVolume& v, FatDirectory dir, size_t count, std::vector<uint64_t>* offsets) {
    for (int grown = 0;; ++grown) {
        const FatCachedDirectory* d = read_directory(v, dir);
        if (!d) return false;
        const std::vector<Slot>& slots = d->slots;
        size_t trailing;
        if (size_t past = free_run_end(slots, count, &trailing)) {
            if (past < slots.size() && !is_end_slot(slots[past]) &&
                std::any_of(slots.begin(), slots.begin() + past, is_end_slot)) {
                // What lies past the end mark is no entry: keep it past the end.
                uint8_t zero[ENTRY] = {};
                if (!write_entry(v, slots[past].offset, zero)) return false;
            }
            offsets->clear();
            for (size_t k = past - count; k < past; ++k)
                offsets->push_back(slots[k].offset);
            return true;
        }
        if (grown > 2 || !may_grow(*d)) return false;
        if (grow_directory(v, dir, d->chain.back()) == 0) return false;
    }
}

// Whether a stream is open on the file whose entry lies at ENTRY (a writing one, with WRITERS).
bool is_open(const FatVolume& v, uint64_t entry, bool writers = false) {
    return std::any_of(
        v.open_entries.begin(), v.open_entries.end(),
        [&](const FatVolume::OpenEntry& o) { return o.entry == entry && (o.writing || !writers); });
}

// --- Streams ----------------------------------------------------------------------------------

// A stream that writes puts each write-out's data into free clusters at once and chains them in
// the table in memory; the table's changed sectors and then the entry go into the image once, at
// the close. Cut off before, the image holds the file as it was at the open (a new file: none).
struct FatStream {
    std::shared_ptr<FatVolume> volume;
    uint64_t entry = 0;         // where the directory entry lies
    uint8_t raw[ENTRY];         // the entry as it is to be
    uint8_t on_disk[ENTRY];     // the entry as the image holds it (a new file: the free slot)
    size_t chained_on_disk = 0; // how many clusters of the chain the image's entry and table hold
    bool writing = false;
    bool unemptied = false; // opened to be replaced and not yet emptied: the close leaves it
    bool broken = false;    // a write-out failed and left the file as the stream cannot tell
    uint32_t size = 0;
    std::vector<uint32_t> chain; // the file's clusters, as many as its size needs
    uint64_t position = 0;       // reading
    bool time_kept = false;      // writing: the entry gets kept_time, not the time of the copy
    int64_t kept_time = 0;
    bool made = false; // the stream made its entry: it gets creation and access dates too
    std::vector<Slot> long_slots; // a new file's long name, written right before its entry
};

// The time that a writing stream's entry gets.
int64_t entry_time(const FatStream& s) {
    return s.time_kept ? s.kept_time : copy_time();
}

// The entry's time as the stream leaves it. An entry the stream made also gets the same time as
// its creation time and date and its last-access date, as other writers of FAT fill them in and
// some readers list them; an entry that was there keeps those fields as they were.
void stamp_stream(FatStream& s) {
    const int64_t seconds = entry_time(s);
    stamp(s.raw, seconds);
    if (!s.made) return;
    s.raw[13] = 0; // the creation time's hundredths
    std::memcpy(s.raw + 14, s.raw + 22, 4);
    std::memcpy(s.raw + 18, s.raw + 24, 2);
}

// Every stream open on an image, which a stream's handle names by its address.
std::vector<std::unique_ptr<FatStream>> streams;

intptr_t add_stream(std::unique_ptr<FatStream> stream) {
    stream->volume->open_entries.push_back({stream->entry, stream->writing, stream.get()});
    streams.push_back(std::move(stream));
    return reinterpret_cast<intptr_t>(streams.back().get());
}

void keep_open_chains(FatVolume& v) {
    for (const FatVolume::OpenEntry& o : v.open_entries) {
        if (!o.writing || o.stream->broken) continue;
        const std::vector<uint32_t>& chain = o.stream->chain;
        for (size_t i = 0; i < chain.size(); ++i)
            fat_set(v, chain[i], i + 1 < chain.size() ? chain[i + 1] : end_of_chain(v));
    }
}

void keep_open_entries(FatVolume& v) {
    for (const FatVolume::OpenEntry& o : v.open_entries) {
        if (!o.writing) continue;
        for (const Slot& l : o.stream->long_slots)
            keep_entry(v, l.offset, l.raw);
        keep_entry(v, o.entry, o.stream->raw);
    }
}

// Whether a file open for writing other than the one at ENTRY has its entry between FROM and TO,
// the image holding an older one.
bool other_entry_waits(const FatVolume& v, uint64_t from, uint64_t to, uint64_t entry) {
    for (const FatVolume::OpenEntry& o : v.open_entries)
        if (o.writing && o.entry != entry && o.entry >= from && o.entry < to &&
            std::memcmp(o.stream->raw, o.stream->on_disk, ENTRY) != 0)
            return true;
    return false;
}

FatStream* stream_of(intptr_t handle) {
    return reinterpret_cast<FatStream*>(handle);
}

long fat_stream_read(intptr_t handle, unsigned char* buffer, size_t length);
bool fat_stream_write(intptr_t handle, const unsigned char* data, size_t length);
int fat_stream_close(intptr_t handle);
bool fat_stream_time(intptr_t handle, timespec* when);
void fat_stream_keep_time(intptr_t handle, const timespec& when);
const StreamOps FAT_STREAM_OPS = {fat_stream_read, fat_stream_write, fat_stream_close,
                                  fat_stream_time, fat_stream_keep_time};

uint64_t clusters_for(const FatVolume& v, uint64_t bytes) {
    return (bytes + v.cluster_bytes - 1) / v.cluster_bytes;
}

// What a file open for writing may still grow by: the rest of its last cluster, then every free
// cluster; a size stays within 32 bits.
int64_t room_of(const FatStream& s) {
    const FatVolume& v = *s.volume;
    uint64_t slack = clusters_for(v, s.size) * v.cluster_bytes - s.size;
    uint64_t free_bytes = slack + uint64_t{v.free_clusters} * v.cluster_bytes;
    return static_cast<int64_t>(std::min<uint64_t>(free_bytes, UINT32_MAX - s.size));
}

// A close whose table and entry did not both go in, once what is kept of the image has been read
// again from it: the file is what its entry on the image now says. Still the entry as it was, the
// clusters that the writes chained on go back to the free ones and the chain ends where it ended
// before, which leaves no chain longer than its file; the new entry, the close went in whole
// after all. Anything else, and the stream writes no more.
void take_back(FatStream& s) {
    FatVolume& v = *s.volume;
    const uint8_t* before = s.on_disk;
    const size_t kept = s.chained_on_disk;
    uint8_t now[ENTRY];
    if (v.unreadable || !image_read(v, s.entry, now, ENTRY)) {
        s.broken = true;
        return;
    }
    if (std::memcmp(now, s.raw, ENTRY) == 0) return;
    if (std::memcmp(now, before, ENTRY) != 0) {
        s.broken = true;
        return;
    }
    std::memcpy(s.raw, before, ENTRY);
    keep_entry(v, s.entry, before);
    for (Slot& l : s.long_slots) { // a new file's long name goes with it
        l.raw[0] = 0xE5;
        write_entry(v, l.offset, l.raw);
    }
    if (s.chain.size() == kept) return;
    for (size_t i = kept; i < s.chain.size(); ++i)
        if (fat_get(v, s.chain[i]) != 0) fat_set(v, s.chain[i], 0);
    if (kept > 0 && !is_end(v, fat_get(v, s.chain[kept - 1])))
        fat_set(v, s.chain[kept - 1], end_of_chain(v));
    s.chain.resize(kept);
    if (!flush_fat(v)) s.broken = true;
}

} // namespace

// A file system has at least one data cluster, so an image always has free bytes when empty.
bool fat_is_image(const std::string& host_path) {
    return fat_empty_free_bytes(host_path) > 0;
}

uint64_t fat_empty_free_bytes(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return 0;
    Geometry g;
    uint64_t base;
    bool ok = !find_file_system(fd, host_size(fd), &g, &base);
    ::close(fd);
    return ok ? uint64_t{g.clusters} * g.sectors_per_cluster * SECTOR : 0;
}

std::shared_ptr<FatVolume> fat_open_volume(const std::string& host_path, std::string* error) {
    auto v = std::make_shared<FatVolume>();
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // An image without owner-write permission is a write-protected diskette, also for root.
    struct stat st;
    v->read_only = ::stat(host_path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
    if (!v->read_only) v->fd = ::open(host_path.c_str(), O_RDWR | flags);
    if (v->read_only || (v->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))) {
        v->fd = ::open(host_path.c_str(), O_RDONLY | flags);
        v->read_only = true;
    }
    if (v->fd < 0) {
        *error = "'" + host_path + "': " + std::strerror(errno);
        return nullptr;
    }
    if (::fstat(v->fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        *error = "'" + host_path + "' is neither a directory, a file nor a block device";
        return nullptr;
    }
    if (!(st.st_mode & S_IWUSR)) v->read_only = true;
    // Held until the volume closes: exclusive on an image that may be written, shared on a
    // write-protected one. A host whose file system has no locks gives none.
    if (::flock(v->fd, (v->read_only ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 &&
        (errno == EWOULDBLOCK || errno == EAGAIN)) {
        *error = "'" + host_path + "': used by another process";
        return nullptr;
    }
    Geometry g;
    if (const char* reason = find_file_system(v->fd, host_size(v->fd), &g, &v->base)) {
        *error = "'" + host_path + "' is not a FAT12 or FAT16 disk image: " + reason;
        return nullptr;
    }
    v->image_bytes = uint64_t{g.total_sectors} * SECTOR;
    v->sectors_per_cluster = g.sectors_per_cluster;
    v->cluster_bytes = g.sectors_per_cluster * SECTOR;
    v->fat_count = g.fat_count;
    v->fat_sectors = g.fat_sectors;
    v->root_entries = g.root_entries;
    v->fat_offset = uint64_t{g.reserved} * SECTOR;
    v->root_offset = v->fat_offset + uint64_t{g.fat_count} * g.fat_sectors * SECTOR;
    v->data_offset = v->root_offset + uint64_t{root_sectors(g.root_entries)} * SECTOR;
    v->clusters = g.clusters;
    v->fat16 = g.fat16;
    v->fat.resize(size_t{g.fat_sectors} * SECTOR);
    if (!image_read(*v, v->fat_offset, v->fat.data(), v->fat.size())) {
        *error = "'" + host_path + "': its file allocation table cannot be read";
        return nullptr;
    }
    for (uint32_t c = 2; c <= v->clusters + 1; ++c)
        if (fat_get(*v, c) == 0) ++v->free_clusters;
    return v;
}

bool fat_volume_in_use(const FatVolume& v) {
    return !v.open_entries.empty();
}

// --- Directory services -----------------------------------------------------------------------

int fat_find_directory(FatVolume& v, const std::vector<std::string>& names,
                       FatDirectory* directory) {
    FatDirectory dir = 0;
    for (const std::string& name : names) {
        const FatCachedDirectory* d = read_directory(v, dir);
        if (!d) return DOS_PATH_NOT_FOUND;
        const Slot* s = find_entry(d->slots, name);
        if (!s || !(s->raw[11] & DOS_DIRECTORY) || !is_cluster(v, start_of(*s)))
            return DOS_PATH_NOT_FOUND;
        dir = start_of(*s);
    }
    *directory = dir;
    return DOS_OK;
}

int fat_list_directory(FatVolume& v, FatDirectory directory, std::vector<FatListing>* out) {
    out->clear();
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    for_each_entry(d->slots, [&](const Slot& s) {
        char key[11];
        name_key(s.raw, key);
        out->push_back({name_of_key(key), s.raw[11], size_of(s), start_of(s), get16(s.raw + 22),
                        get16(s.raw + 24)});
        return false;
    });
    return DOS_OK;
}

namespace {

// Makes the directory NAME, with the long-name slots of LONG_NAME (none when empty) right before
// its entry and CASE_BITS in it; as fat_make_directory.
int make_directory_entry(FatVolume& v, FatDirectory directory, const std::string& name,
                         int64_t seconds, const std::u16string& long_name, uint8_t case_bits) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    if (const Slot* s = find_entry(d->slots, name))
        return (s->raw[11] & DOS_DIRECTORY) && is_cluster(v, start_of(*s)) ? DOS_OK
                                                                           : DOS_ACCESS_DENIED;
    char key[11];
    if (!name_key_of(name, key)) return DOS_PATH_NOT_FOUND;
    if (v.read_only) return DOS_ACCESS_DENIED;
    if (v.free_clusters == 0) return DOS_CANNOT_MAKE;
    std::vector<uint64_t> run;
    const size_t parts = long_slots_for(long_name.size());
    if (!free_run(v, directory, parts + 1, &run)) return DOS_CANNOT_MAKE;
    const uint64_t entry = run.back();
    uint32_t c = first_free(v);
    if (c == 0) return DOS_CANNOT_MAKE; // the directory above took the last one to grow
    uint8_t raw[ENTRY] = {};
    std::memcpy(raw, key, 11);
    if (static_cast<uint8_t>(key[0]) == 0xE5) raw[0] = 0x05;
    raw[11] = DOS_DIRECTORY;
    stamp(raw, seconds >= 0 ? seconds : copy_time());
    put16(raw + 26, static_cast<uint16_t>(c));
    // The new cluster: "." names itself, ".." the directory above (0 for the root), the rest
    // free entries.
    std::vector<uint8_t> cluster(v.cluster_bytes);
    std::memcpy(&cluster[0], raw, ENTRY);
    std::memset(&cluster[0], ' ', 11);
    cluster[0] = '.';
    std::memcpy(&cluster[ENTRY], &cluster[0], ENTRY);
    cluster[ENTRY + 1] = '.';
    put16(&cluster[ENTRY + 26], static_cast<uint16_t>(directory));
    if (!put(v, cluster_offset(v, c), cluster.data(), cluster.size())) return DOS_GENERAL_FAILURE;
    raw[12] = case_bits;
    SignalsHeld held{AllSignals{}};
    fat_set(v, c, end_of_chain(v));
    // The long name goes in before the entry, as a new file's does: a cut between leaves free
    // slots that no entry follows, which every reader passes over.
    if (parts > 0) {
        const std::vector<LongSlot> slots = make_long_slots(long_name, long_name_sum(raw));
        for (size_t i = 0; i < parts; ++i)
            if (!write_entry(v, run[i], slots[i].data())) return DOS_GENERAL_FAILURE;
    }
    return commit(v, entry, raw) ? DOS_OK : DOS_GENERAL_FAILURE;
}

} // namespace

int fat_make_directory(FatVolume& v, FatDirectory directory, const std::string& name,
                       int64_t seconds) {
    return make_directory_entry(v, directory, name, seconds, std::u16string(), 0);
}

int fat_delete_file(FatVolume& v, FatDirectory directory, const std::string& name) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    const Slot* s = find_entry(d->slots, name);
    if (!s) return DOS_FILE_NOT_FOUND;
    if (!is_regular(*s) || (s->raw[11] & DOS_READ_ONLY) || v.read_only || is_open(v, s->offset))
        return DOS_ACCESS_DENIED;
    // A long-named file has its long-name slots just before its entry, whoever wrote them; left
    // behind they would be orphans, so they go with it, and before it: a cut between leaves the
    // file under its short name alone. Every live slot of its check sum goes, in order or not.
    size_t index = static_cast<size_t>(s - d->slots.data());
    uint8_t sum = long_name_sum(s->raw);
    std::vector<Slot> long_slots;
    for (size_t i = index; i-- > 0 && is_long_name(d->slots[i]) && d->slots[i].raw[0] != 0xE5 &&
                           d->slots[i].raw[13] == sum;)
        long_slots.push_back(d->slots[i]);
    uint8_t raw[ENTRY];
    std::memcpy(raw, s->raw, ENTRY);
    raw[0] = 0xE5;
    uint32_t first = start_of(*s);
    uint64_t entry = s->offset;
    for (Slot& slot : long_slots) {
        slot.raw[0] = 0xE5;
        if (!write_entry(v, slot.offset, slot.raw)) return DOS_GENERAL_FAILURE;
    }
    // The entry goes before the chain: a cut before the chain is freed leaves lost clusters only.
    if (!write_entry(v, entry, raw)) return DOS_GENERAL_FAILURE;
    SignalsHeld held{AllSignals{}};
    if (first != 0) free_chain(v, first);
    return flush_fat(v) ? DOS_OK : DOS_GENERAL_FAILURE;
}

bool fat_directory_room(FatVolume& v, FatDirectory directory, size_t long_slots) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return false;
    size_t count = long_slots + 1, trailing = 0;
    if (free_run_end(d->slots, count, &trailing) != 0) return true;
    size_t per_cluster = v.cluster_bytes / ENTRY;
    return may_grow(*d) && v.free_clusters >= (count - trailing + per_cluster - 1) / per_cluster;
}

bool fat_file_identity(FatVolume& v, FatDirectory directory, const std::string& name,
                       uint64_t* where) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return false;
    const Slot* s = find_entry(d->slots, name);
    if (!s || !is_regular(*s)) return false;
    *where = s->offset;
    return true;
}

bool fat_directory_entries(FatVolume& v, FatDirectory directory, DirectoryEntries* entries) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return false;
    const size_t held = d->slots.size();
    size_t free = static_cast<size_t>(std::count_if(d->slots.begin(), d->slots.end(), is_unused));
    // A subdirectory grows by a cluster of entries while a cluster is free, as free_run grows it;
    // the root and a directory at the most entries it may hold stay as they are.
    if (directory != 0 && !d->chain.empty() && d->whole && held < MAX_DIRECTORY_ENTRIES) {
        const size_t more = size_t{v.free_clusters} * (v.cluster_bytes / ENTRY);
        free += std::min(more, MAX_DIRECTORY_ENTRIES - held);
    }
    entries->held = static_cast<uint32_t>(held);
    entries->free = static_cast<uint32_t>(free);
    entries->growing = free > 0 && !std::any_of(d->slots.begin(), d->slots.end(), is_unused);
    return true;
}

DiskFree fat_disk_free(FatVolume& v) {
    DiskFree f;
    f.total_clusters = static_cast<uint16_t>(v.clusters);
    f.bytes_per_sector = static_cast<uint16_t>(SECTOR);
    f.sectors_per_cluster = static_cast<uint16_t>(v.sectors_per_cluster);
    // 64 KiB clusters could carry the product past 32 bits; never report a wrapped figure.
    uint32_t limit = static_cast<uint32_t>(INT32_MAX / v.cluster_bytes);
    f.available_clusters = static_cast<uint16_t>(std::min(v.free_clusters, limit));
    return f;
}

// --- Streams ----------------------------------------------------------------------------------

namespace {

// What a new file's entry gets beside its 8.3 name: the long-name slots before it and its case
// bits.
struct NewEntry {
    std::u16string long_name;
    uint8_t case_bits = 0;
};

StreamOpening open_entry(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                         const std::string& name, OpenMode mode, const NewEntry& extra) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    FatVolume& v = *volume;
    bool writing = mode != OPEN_READ;
    if (writing && v.read_only) return none;
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return none;
    auto stream = std::make_unique<FatStream>();
    stream->volume = volume;
    stream->writing = writing;
    const Slot* s = find_entry(d->slots, name);
    if (s) {
        // One writer or any number of readers.
        if (!is_regular(*s) || is_open(v, s->offset, !writing)) return none;
        // Nor is a hidden or system file written: the old machine's create service refused it.
        if (writing && (s->raw[11] & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM))) return none;
        stream->entry = s->offset;
        std::memcpy(stream->raw, s->raw, ENTRY);
        stream->size = size_of(*s);
        if (mode == OPEN_CREATE) {
            stream->unemptied = true; // fat_empty_stream empties it, or the close leaves it
        } else if (stream->size > 0 &&
                   (!follow_chain(v, start_of(*s), clusters_for(v, stream->size), &stream->chain) ||
                    stream->chain.size() < clusters_for(v, stream->size))) {
            return none; // a chain shorter than its file, or broken: the file cannot be used
        }
        std::memcpy(stream->on_disk, stream->raw, ENTRY);
        stream->chained_on_disk = stream->chain.size();
    } else {
        char key[11];
        if (!writing || !name_key_of(name, key)) return none;
        std::vector<uint64_t> run;
        size_t parts = long_slots_for(extra.long_name.size());
        if (!free_run(v, directory, parts + 1, &run)) return none;
        stream->entry = run.back();
        std::memset(stream->raw, 0, ENTRY);
        std::memcpy(stream->raw, key, 11);
        if (static_cast<uint8_t>(key[0]) == 0xE5) stream->raw[0] = 0x05;
        stream->raw[11] = DOS_ARCHIVE;
        stream->raw[12] = extra.case_bits;
        if (parts > 0) {
            std::vector<LongSlot> slots =
                make_long_slots(extra.long_name, long_name_sum(stream->raw));
            for (size_t i = 0; i < parts; ++i) {
                Slot l;
                l.offset = run[i];
                std::memcpy(l.raw, slots[i].data(), ENTRY);
                stream->long_slots.push_back(l);
                keep_entry(v, l.offset, l.raw);
            }
        }
        stream->made = true;
        stamp_stream(*stream);
        // The entry goes into the image at the close; until then the directory kept in memory
        // holds it, so that no other file takes its slot.
        const FatCachedDirectory* here = read_directory(v, directory);
        if (!here) return none;
        auto slot = std::find_if(here->slots.begin(), here->slots.end(),
                                 [&](const Slot& c) { return c.offset == stream->entry; });
        if (slot == here->slots.end()) return none;
        std::memcpy(stream->on_disk, slot->raw, ENTRY);
        keep_entry(v, stream->entry, stream->raw);
    }
    int64_t room = writing ? room_of(*stream) : 0;
    uint64_t entry = stream->entry;
    const int64_t size = stream->size;
    StreamOpening opening{&FAT_STREAM_OPS, add_stream(std::move(stream)), size, writing ? 1 : 0,
                          room};
    opening.id = FileId{volume.get(), 0, entry};
    opening.created = !s;
    return opening;
}

} // namespace

StreamOpening fat_open_stream(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                              const std::string& name, OpenMode mode) {
    return open_entry(volume, directory, name, mode, NewEntry{});
}

bool fat_long_name(FatVolume& v, FatDirectory directory, const std::string& name,
                   std::u16string* long_name) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return false;
    const Slot* s = find_entry(d->slots, name);
    if (!s) return false;
    size_t used;
    if (long_name_at(d->slots, static_cast<size_t>(s - d->slots.data()), long_name, &used))
        return true;
    uint8_t bits = s->raw[12] & (CASE_LOWER_BASE | CASE_LOWER_EXT);
    if (bits == 0) return false;
    char key[11];
    name_key(s->raw, key);
    std::string shown = name_with_case(name_of_key(key), bits);
    return utf8_to_utf16(shown, long_name);
}

namespace {

// A live entry of a directory by its names: its 8.3 name, and whether valid slots give it a long
// name, in UTF-8 where it has one (empty when it holds an unpaired surrogate).
struct NamedEntry {
    std::string name83;
    bool label = false;
    bool directory = false;
    bool has_long_name = false;
    std::string long_name;
};

std::vector<NamedEntry> named_entries(const FatCachedDirectory& d) {
    std::vector<NamedEntry> out;
    for (size_t i = 0; i < d.slots.size(); ++i) {
        const Slot& s = d.slots[i];
        if (is_end_slot(s)) break;
        if (s.raw[0] == 0xE5 || is_long_name(s) || s.raw[0] == '.') continue;
        char key[11];
        name_key(s.raw, key);
        NamedEntry e;
        e.name83 = name_of_key(key);
        e.label = (s.raw[11] & DOS_VOLUME_LABEL) != 0;
        e.directory = (s.raw[11] & DOS_DIRECTORY) != 0;
        std::u16string units;
        size_t used;
        e.has_long_name = long_name_at(d.slots, i, &units, &used);
        if (e.has_long_name && !utf16_to_utf8(units, &e.long_name)) e.long_name.clear();
        out.push_back(e);
    }
    return out;
}

// The lowest free alias of HOST_NAME among the 8.3 names of ENTRIES; false when none is free.
bool free_alias(const std::vector<NamedEntry>& entries, const std::string& host_name,
                std::string* name83) {
    std::vector<std::string> taken;
    for (const NamedEntry& e : entries)
        taken.push_back(e.name83);
    std::vector<DosAlias> alias = make_dos_aliases(taken, {host_name});
    if (alias.empty()) return false;
    *name83 = alias[0].alias;
    return true;
}

} // namespace

namespace {

// How the target of LONG_NAME stands among ENTRIES: the file of that name, compared without case
// (by its long name where valid slots give it one, else by its 8.3 name), *found true; else the
// new entry it needs: an 8.3 name in upper case but for a part in lower case alone keeps that case
// in the entry's case bits, any other name has long-name slots beside its 8.3 name, which is the
// name upper-cased where that is a free 8.3 name, else the lowest free alias. *name83 gets the
// 8.3 name; false when no name is free.
bool long_target(const std::vector<NamedEntry>& entries, const std::string& long_name,
                 std::string* name83, NewEntry* extra, bool* found) {
    *found = false;
    for (const NamedEntry& e : entries) {
        if (e.label || !same_long_name(e.has_long_name ? e.long_name : e.name83, long_name))
            continue;
        *name83 = e.name83;
        *found = true;
        return true;
    }
    auto is_taken = [&](const std::string& n) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const NamedEntry& e) { return e.name83 == n; });
    };
    if (case_bits_for(long_name, name83, &extra->case_bits) && !is_taken(*name83)) return true;
    extra->case_bits = 0;
    if (!utf8_to_utf16(long_name, &extra->long_name)) return false;
    *name83 = ascii_upper(long_name);
    return (is_83_name(*name83) && !is_taken(*name83)) || free_alias(entries, long_name, name83);
}

} // namespace

StreamOpening fat_open_long(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                            const std::string& long_name, std::string* name83) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const FatCachedDirectory* d = read_directory(*volume, directory);
    if (!d) return none;
    NewEntry extra;
    bool found;
    if (!long_target(named_entries(*d), long_name, name83, &extra, &found)) return none;
    return open_entry(volume, directory, *name83, OPEN_CREATE, found ? NewEntry{} : extra);
}

size_t fat_long_target_entries(FatVolume& v, FatDirectory directory, const std::string& name83,
                               const std::string& long_name, bool usable) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return 1;
    const std::vector<NamedEntry> entries = named_entries(*d);
    if (!usable) {
        // The file of that 8.3 name is the target, unless a long name makes it another file.
        for (const NamedEntry& e : entries)
            if (e.name83 == name83) return e.has_long_name ? 1 : 0;
        return 1;
    }
    std::string written83;
    NewEntry extra;
    bool found;
    if (!long_target(entries, long_name, &written83, &extra, &found)) return 1;
    return found ? 0 : 1 + long_slots_for(extra.long_name.size());
}

StreamOpening fat_open_unnamed(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                               const std::string& host_name, std::string* name83) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const FatCachedDirectory* d = read_directory(*volume, directory);
    if (!d) return none;
    std::vector<NamedEntry> entries = named_entries(*d);
    // The 8.3 name stands for another file where a long name is on it.
    for (const NamedEntry& e : entries)
        if (e.name83 == *name83 && e.has_long_name && !free_alias(entries, host_name, name83))
            return none;
    return open_entry(volume, directory, *name83, OPEN_CREATE, NewEntry{});
}

int fat_make_long_directory(FatVolume& v, FatDirectory directory, const std::string& long_name,
                            int64_t seconds, std::string* name83) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    NewEntry extra;
    bool found;
    if (!long_target(named_entries(*d), long_name, name83, &extra, &found)) return DOS_CANNOT_MAKE;
    if (found)
        return fat_make_directory(v, directory, *name83, seconds); // DOS_OK where a directory
    return make_directory_entry(v, directory, *name83, seconds, extra.long_name, extra.case_bits);
}

bool fat_empty_stream(StreamOpening* opening) {
    FatStream* s = stream_of(opening->handle);
    FatVolume& v = *s->volume;
    uint32_t first = get16(s->raw + 26);
    s->size = 0;
    put16(s->raw + 26, 0);
    put32(s->raw + 28, 0);
    s->raw[11] |= DOS_ARCHIVE;
    stamp(s->raw, copy_time());
    // The entry lets go of the chain before the chain is freed, in memory: the table goes into
    // the image at the close, with the new chain.
    if (!write_entry(v, s->entry, s->raw)) {
        s->broken = true;
        opening->ops->close(opening->handle);
        *opening = StreamOpening{nullptr, -1, -1, 0, 0};
        return false;
    }
    if (first != 0) free_chain(v, first);
    std::memcpy(s->on_disk, s->raw, ENTRY);
    s->chained_on_disk = 0;
    s->unemptied = false;
    opening->size = 0;
    opening->room = room_of(*s);
    return true;
}

namespace {

long fat_stream_read(intptr_t handle, unsigned char* buffer, size_t length) {
    FatStream* s = stream_of(handle);
    if (!s || s->writing) return -1;
    const FatVolume& v = *s->volume;
    size_t done = 0;
    while (done < length && s->position < s->size) {
        uint64_t index = s->position / v.cluster_bytes;
        uint32_t within = static_cast<uint32_t>(s->position % v.cluster_bytes);
        // Neighbouring clusters are read in one go.
        uint64_t run = 1;
        while (index + run < s->chain.size() && s->chain[index + run] == s->chain[index] + run)
            ++run;
        uint64_t n = std::min<uint64_t>(
            {run * v.cluster_bytes - within, length - done, s->size - s->position});
        if (!image_read(v, cluster_offset(v, s->chain[index]) + within, buffer + done, n))
            return -1;
        done += n;
        s->position += n;
    }
    return static_cast<long>(done);
}

bool fat_stream_write(intptr_t handle, const unsigned char* data, size_t length) {
    FatStream* s = stream_of(handle);
    if (!s || !s->writing || s->broken || s->unemptied) return false;
    FatVolume& v = *s->volume;
    if (length > UINT32_MAX - s->size) return false;
    // The rest of the last cluster first.
    uint32_t slack = static_cast<uint32_t>(clusters_for(v, s->size) * v.cluster_bytes - s->size);
    size_t into_slack = std::min<size_t>(slack, length);
    if (into_slack > 0 &&
        !put(v, cluster_offset(v, s->chain.back()) + (v.cluster_bytes - slack), data, into_slack))
        return false;
    // Then fresh clusters, the first free ones, each run of neighbours written in one go; they
    // stay free in the table until their data is in.
    std::vector<uint32_t> fresh;
    size_t placed = into_slack;
    bool full = false;
    while (placed < length) {
        uint32_t c = first_free(v);
        if (c == 0) {
            full = true;
            break;
        }
        fresh.push_back(c);
        v.free_hint = c + 1; // not taken in the table yet; keep the next search past it
        placed += std::min<size_t>(v.cluster_bytes, length - placed);
    }
    v.free_hint = fresh.empty() ? v.free_hint : fresh.front();
    size_t written = into_slack;
    for (size_t i = 0; i < fresh.size();) {
        size_t run = 1;
        while (i + run < fresh.size() && fresh[i + run] == fresh[i] + run)
            ++run;
        size_t n = std::min<size_t>(run * v.cluster_bytes, placed - written);
        if (!put(v, cluster_offset(v, fresh[i]), data + written, n)) return false;
        written += n;
        i += run;
    }
    // Only now do the fresh clusters enter the table in memory, chained after the file's last
    // one.
    if (!fresh.empty()) {
        for (size_t i = 0; i < fresh.size(); ++i)
            fat_set(v, fresh[i], i + 1 < fresh.size() ? fresh[i + 1] : end_of_chain(v));
        if (s->chain.empty())
            put16(s->raw + 26, fresh.front());
        else
            fat_set(v, s->chain.back(), fresh.front());
        s->chain.insert(s->chain.end(), fresh.begin(), fresh.end());
    }
    s->size += static_cast<uint32_t>(placed);
    put32(s->raw + 28, s->size);
    stamp_stream(*s);
    keep_entry(v, s->entry, s->raw);
    return !full;
}

int fat_stream_close(intptr_t handle) {
    FatStream* s = stream_of(handle);
    if (!s) return -1;
    int result = s->broken ? -1 : 0;
    if (s->writing && !s->broken && !s->unemptied) {
        // Every write-out has put its data in: the table's changed sectors go in now, once, and
        // then the entry with the size and the time.
        FatVolume& v = *s->volume;
        stamp_stream(*s);
        bool changed = v.dirty_low < v.dirty_high || std::memcmp(s->on_disk, s->raw, ENTRY) != 0;
        // A new file's long name goes in after its data and table, right before its entry: a cut
        // between leaves slots that no entry claims, which every reader passes over.
        bool named = true;
        for (const Slot& l : s->long_slots)
            named = named && write_entry(v, l.offset, l.raw);
        if (changed && (!named || !commit(v, s->entry, s->raw))) {
            take_back(*s);
            result = -1;
        }
    }
    // The long name that a new file never gave itself is not kept in memory either: its slots
    // are read again from the image when next used.
    if (s->writing && !s->long_slots.empty() && (s->broken || s->unemptied))
        s->volume->directories.clear();
    auto& open = s->volume->open_entries;
    auto it = std::find_if(open.begin(), open.end(), [s](const FatVolume::OpenEntry& o) {
        return o.entry == s->entry && o.writing == s->writing;
    });
    if (it != open.end()) open.erase(it);
    streams.erase(std::find_if(streams.begin(), streams.end(),
                               [s](const std::unique_ptr<FatStream>& p) { return p.get() == s; }));
    return result;
}

bool fat_stream_time(intptr_t handle, timespec* when) {
    const FatStream* s = stream_of(handle);
    int64_t seconds;
    if (!s || s->writing || !fat_fields_time(get16(s->raw + 22), get16(s->raw + 24), &seconds))
        return false;
    *when = timespec{static_cast<std::time_t>(seconds), 0};
    return true;
}

// From the stream's next write on, the entry takes WHEN as its write time instead of the time of
// the copy.
void fat_stream_keep_time(intptr_t handle, const timespec& when) {
    FatStream* s = stream_of(handle);
    if (!s || !s->writing) return;
    s->time_kept = true;
    s->kept_time = static_cast<int64_t>(when.tv_sec);
}

} // namespace
