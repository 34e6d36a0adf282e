// What the files of the image code share (fat_volume.cpp the volume and its table,
// fat_directory.cpp the directories, fat_long_entries.cpp the long names, fat_stream.cpp the
// streams): the volume kept in memory and the helpers that each of them lends the others. Only
// those files include it.
//
// FAT12 and FAT16 images read and written in place. Every write keeps the image sound should the
// run be cut off: file data goes into free clusters first, then the table entries that chain them
// (into every copy of the table), then a new file's long-name slots (fat_long_name.h) and the
// directory entry that gives the file its size, together where they lie together, and signals wait
// while the table, the slots and the entry are written, in every run, so an interrupted copy leaves
// at most lost clusters, never a long-name slot without its entry, a cross-linked file or one
// longer than its chain. A write that the host fails leaves nothing kept in memory ahead of the
// image: the table and the directories are read again from it. Every read and write of the image
// goes through its window (image_window.h), which checks it against the file system's size, and
// every cluster number and chain read from it is checked before it is used, so a corrupt image
// fails cleanly. An image is locked (flock) for as long as a volume holds it, so that no other
// process writes it meanwhile.
//
// The volume and the streams on it share the table, the free-cluster search, the directory
// cache, the entries' time stamps and the recovery after a failed write: every change of one is
// a change of the others' invariants, which is why they stand together here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "fat_bytes.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/image_window.h"
#include "platform/names/code_page.h"
#include "platform/stream.h"

// One 32-byte directory entry and where it lies in the image.
struct FatSlot {
    uint64_t offset;
    uint8_t raw[ENTRY];
};

struct FatNames; // fat_long_entries.cpp

// A directory as last read or written: its slots and the clusters it lies in (none for the
// root). The image is written through, so what is kept stays what the image holds.
struct FatCachedDirectory {
    uint32_t first; // 0 for the root
    std::vector<FatSlot> slots;
    std::vector<uint32_t> chain;
    bool whole = true; // false when the chain runs on past the most a directory may hold
    // Why the chain stops before its end mark (a cluster that is none, or one met twice), the
    // slots being those of the clusters before; nullptr when it is sound.
    const char* broken = nullptr;
    uint64_t last_used = 0; // when it was last asked for: the least recently used one goes first
    // The names of its live entries, made when first asked for and kept in step while entries
    // are only added (names_after_change); none again once one may have changed otherwise.
    mutable std::shared_ptr<FatNames> names;
};

struct FatStream; // defined in fat_stream.cpp

struct FatVolume {
    int fd = -1;             // the image file, locked while the volume holds it
    bool read_only = false;  // a write-protected diskette: every write is refused
    bool unreadable = false; // a write failed and the table could not be read again
    ImageWindow disk;        // the whole disk that the image holds
    ImageWindow window;      // the file system's own span of the disk, and its sector size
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
    const CodePage* code_page = &CodePage::run(); // of its names
    std::vector<uint8_t> fat;                     // the first copy of the table, as on disk
    size_t dirty_low = SIZE_MAX, dirty_high = 0;  // bytes of `fat` not yet written out
    uint32_t free_clusters = 0;
    uint32_t free_hint = 2; // no cluster below this one is free
    struct OpenEntry {
        uint64_t entry; // where the file's directory entry lies
        bool writing;
        FatStream* stream;
    };
    std::vector<OpenEntry> open_entries;         // files with a stream open
    std::vector<FatCachedDirectory> directories; // the few directories last used
    uint64_t directory_uses = 0;                 // the clock of their last_used
    bool device = false; // a block device: its medium may leave the drive once closed
    ~FatVolume();
};

// The helpers that the files lend each other; each one's contract is where it is defined.
namespace fat_internal {

using Slot = FatSlot;

// --- The volume and its table (fat_volume.cpp) ------------------------------------------------

inline uint32_t end_of_chain(const FatVolume& v) {
    return v.fat16 ? 0xFFFF : 0xFFF;
}
inline bool is_cluster(const FatVolume& v, uint32_t c) {
    return c >= 2 && c <= v.clusters + 1;
}
inline bool is_end(const FatVolume& v, uint32_t value) {
    return value >= (v.fat16 ? 0xFFF8u : 0xFF8u);
}
inline uint32_t fat_get(const FatVolume& v, uint32_t c) {
    if (v.fat16) return get16(&v.fat[size_t{c} * 2]);
    uint32_t pair = get16(&v.fat[c + c / 2]);
    return c & 1 ? pair >> 4 : pair & 0xFFF;
}
inline uint64_t cluster_offset(const FatVolume& v, uint32_t c) {
    return v.data_offset + uint64_t{c - 2} * v.cluster_bytes;
}

bool image_read(const FatVolume& v, uint64_t offset, void* data, size_t length);
void fat_set(FatVolume& v, uint32_t c, uint32_t value);
bool put(FatVolume& v, uint64_t offset, const void* data, size_t length);
// The bytes of the table's copies from FROM to TO (offsets of the file system, within the
// copies) as memory holds them: the first copy's, in each of them.
void tables_from_memory(const FatVolume& v, uint64_t from, uint64_t to, uint8_t* out);
bool flush_fat(FatVolume& v);
uint32_t first_free(FatVolume& v);
bool follow_chain(const FatVolume& v, uint32_t first, size_t limit, std::vector<uint32_t>* chain);
void free_chain(FatVolume& v, uint32_t first);

// --- Directories (fat_directory.cpp) ----------------------------------------------------------

// What a new file's or directory's entry gets beside its 8.3 name: the long-name slots before it
// and its case bits.
struct NewEntry {
    std::u16string long_name;
    uint8_t case_bits = 0;
};

const FatCachedDirectory* read_directory(FatVolume& v, FatDirectory dir);
const FatCachedDirectory* writable_directory(FatVolume& v, FatDirectory dir);
const Slot* find_entry(const CodePage& page, const std::vector<Slot>& slots,
                       const std::string& name);
inline uint32_t start_of(const Slot& s) {
    return get16(s.raw + entry_field::FIRST_CLUSTER);
}
inline uint32_t size_of(const Slot& s) {
    return get32(s.raw + entry_field::SIZE);
}
inline uint8_t attributes_of(const Slot& s) {
    return s.raw[entry_field::ATTRIBUTES];
}
inline bool is_regular(const Slot& s) {
    return !(attributes_of(s) & (DOS_DIRECTORY | DOS_VOLUME_LABEL));
}
inline bool is_end_slot(const Slot& s) {
    return s.raw[entry_field::NAME] == MARK_END;
}
inline bool is_unused(const Slot& s) {
    return is_end_slot(s) || s.raw[entry_field::NAME] == MARK_FREE;
}
inline bool is_long_name(const Slot& s) {
    return (s.raw[entry_field::ATTRIBUTES] & ATTRIBUTE_BITS) == LONG_SLOT_ATTRIBUTES;
}
// A deleted entry, a long-name slot or "." or "..": no file of the directory.
inline bool is_no_file(const Slot& s) {
    return s.raw[entry_field::NAME] == MARK_FREE || is_long_name(s) ||
           s.raw[entry_field::NAME] == '.';
}
void stamp(uint8_t* raw, int64_t seconds);
void stamp_made(uint8_t* raw);
void keep_entry(FatVolume& v, uint64_t offset, const uint8_t* raw);
bool write_entry(FatVolume& v, uint64_t offset, const uint8_t* raw);
bool commit(FatVolume& v, uint64_t entry_offset, const uint8_t* raw,
            const std::vector<Slot>& named = {});
bool free_run(FatVolume& v, FatDirectory dir, size_t count, std::vector<uint64_t>* offsets);
bool is_open(const FatVolume& v, uint64_t entry, bool writers = false);
int make_directory(FatVolume& v, FatDirectory directory, const std::string& name, int64_t seconds,
                   const NewEntry& extra);

// --- Long names (fat_long_entries.cpp) --------------------------------------------------------

// After slot INDEX of D, which holds names, has changed from BEFORE to what it holds now.
void names_after_change(const CodePage& page, FatCachedDirectory& d, size_t index,
                        const uint8_t* before);

// --- Streams (fat_stream.cpp) -----------------------------------------------------------------

void keep_open_chains(FatVolume& v);
void keep_open_entries(FatVolume& v);
bool other_entry_waits(const FatVolume& v, uint64_t from, uint64_t to, uint64_t entry);

StreamOpening open_entry(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                         const std::string& name, OpenMode mode, const NewEntry& extra);

} // namespace fat_internal
