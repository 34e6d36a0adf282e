// The directories of a FAT12 or FAT16 image: reading and keeping them, finding entries, writing
// them and making room for new ones (a subdirectory grows), and the directory services.
#include <algorithm>
#include <cstring>

#include "fat_volume.h"
#include "platform/disk/fat_long_name.h"
#include "platform/disk/file_time.h"
#include "platform/io/signals_held.h"
#include "platform/names/dos_name.h"

using namespace fat_internal;

namespace {

// --- Directories ------------------------------------------------------------------------------

constexpr size_t MAX_DIRECTORY_ENTRIES = 65536;

// A copy's source and target directories, and room for a few more; each may hold up to 65,536
// entries, so there are few.
constexpr size_t CACHED_DIRECTORIES = 4;

// Forgets a kept directory, once its chain has changed.
void drop_directory(FatVolume& v, FatDirectory dir) {
    auto& dirs = v.directories;
    dirs.erase(std::remove_if(dirs.begin(), dirs.end(),
                              [dir](const FatCachedDirectory& d) { return d.first == dir; }),
               dirs.end());
}

// The live entries of a directory (no long-name slots, no "." or ".."), up to its end mark.
template <typename Visit> void for_each_entry(const std::vector<Slot>& slots, Visit visit) {
    for (const Slot& s : slots) {
        if (is_end_slot(s)) return;
        if (is_no_file(s)) continue;
        if (visit(s)) return;
    }
}

// The most bytes written at once to bring the tables and a root entry into step.
constexpr uint64_t MAX_COMMIT_BYTES = 64 * 1024;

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
// whatever it holds. With TOGETHER, a run lies together in the image, so that one write puts a
// new name's slots and entry in: it crosses from a cluster into the next of the directory only
// where that one follows it on the disk.
size_t free_run_end(const std::vector<Slot>& slots, size_t count, bool together, size_t* trailing) {
    size_t end = std::find_if(slots.begin(), slots.end(), is_end_slot) - slots.begin();
    size_t run = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (together && i > 0 && slots[i].offset != slots[i - 1].offset + ENTRY) run = 0;
        run = i >= end || is_unused(slots[i]) ? run + 1 : 0;
        if (run == count) return i + 1;
    }
    *trailing = run;
    return 0;
}

// Whether a run of COUNT slots is kept within clusters that lie together: always, but for a name
// of more slots than a cluster holds, whose clusters may lie apart.
bool together(const FatVolume& v, size_t count) {
    return count <= v.cluster_bytes / ENTRY;
}

// Whether a subdirectory may grow by another cluster: the root cannot, nor one that holds the
// most entries a directory may or whose chain runs on.
bool may_grow(const FatCachedDirectory& d) {
    return d.first != 0 && !d.chain.empty() && d.whole && d.slots.size() < MAX_DIRECTORY_ENTRIES;
}

// Writes a new name's long-name slots NAMED and then its entry RAW at ENTRY_OFFSET, each stretch of
// them that lies together in the image in one write: in the root, and within a cluster, the slots
// and the entry go in at once.
bool write_named(FatVolume& v, const std::vector<Slot>& named, uint64_t entry_offset,
                 const uint8_t* raw) {
    std::vector<uint8_t> bytes;
    uint64_t start = 0;
    for (size_t i = 0; i <= named.size(); ++i) {
        const uint64_t at = i < named.size() ? named[i].offset : entry_offset;
        const uint8_t* from = i < named.size() ? named[i].raw : raw;
        if (!bytes.empty() && start + bytes.size() != at) {
            if (!put(v, start, bytes.data(), bytes.size())) return false;
            bytes.clear();
        }
        if (bytes.empty()) start = at;
        bytes.insert(bytes.end(), from, from + ENTRY);
    }
    if (!put(v, start, bytes.data(), bytes.size())) return false;
    for (const Slot& l : named)
        keep_entry(v, l.offset, l.raw);
    keep_entry(v, entry_offset, raw);
    return true;
}

// The table and the entry, with the slots before it: see commit.
bool commit_unit(FatVolume& v, uint64_t entry_offset, const uint8_t* raw,
                 const std::vector<Slot>& named) {
    if (v.dirty_low >= v.dirty_high) return write_named(v, named, entry_offset, raw);
    const uint32_t sector = v.window.sector_bytes();
    uint64_t start = v.fat_offset + v.dirty_low / sector * sector;
    uint64_t end = entry_offset + ENTRY;
    const FatCachedDirectory* root = nullptr;
    for (const FatCachedDirectory& d : v.directories)
        if (d.first == 0) root = &d;
    bool in_root = entry_offset >= v.root_offset && entry_offset < v.data_offset;
    // Another file's entry that waits for its own close stays as the image holds it.
    if (root && in_root && end - start <= MAX_COMMIT_BYTES &&
        !other_entry_waits(v, v.root_offset, end, entry_offset)) {
        std::vector<uint8_t> span(end - start);
        tables_from_memory(v, start, v.root_offset, span.data());
        for (const Slot& slot : root->slots) // the new name's slots among them
            if (slot.offset >= v.root_offset && slot.offset < end)
                std::memcpy(&span[slot.offset - start], slot.raw, ENTRY);
        std::memcpy(&span[entry_offset - start], raw, ENTRY);
        v.dirty_low = SIZE_MAX;
        v.dirty_high = 0;
        if (!put(v, start, span.data(), span.size())) return false;
        keep_entry(v, entry_offset, raw);
        return true;
    }
    return flush_fat(v) && write_named(v, named, entry_offset, raw);
}

// The slots of LENGTH bytes of a directory that lie at OFFSET in the image, after D's.
void add_slots(FatCachedDirectory* d, uint64_t offset, const uint8_t* bytes, size_t length) {
    for (size_t at = 0; at < length; at += ENTRY) {
        Slot s;
        s.offset = offset + at;
        std::memcpy(s.raw, bytes + at, ENTRY);
        d->slots.push_back(s);
    }
}

// Keeps directory D, read or just written whole.
const FatCachedDirectory* keep_directory(FatVolume& v, FatCachedDirectory d) {
    // A tree's copy comes back to the root and the directories above its target at every file:
    // the one left the longest unused goes.
    if (v.directories.size() >= CACHED_DIRECTORIES)
        v.directories.erase(
            std::min_element(v.directories.begin(), v.directories.end(),
                             [](const FatCachedDirectory& a, const FatCachedDirectory& b) {
                                 return a.last_used < b.last_used;
                             }));
    v.directories.push_back(std::move(d));
    keep_open_entries(v); // the entries that files open for writing give themselves at close
    return &v.directories.back();
}

} // namespace

namespace fat_internal {

// --- Shared with the volume and the streams ---------------------------------------------------

// A directory, read from the image unless it is kept already; nullptr when it cannot be read.
// What it gives stays valid until the directory grows, another one is read or a write fails.
// A chain that breaks off gives the slots of the clusters before the break, `broken` saying why.
const FatCachedDirectory* read_directory(FatVolume& v, FatDirectory dir) {
    if (v.unreadable) return nullptr;
    for (FatCachedDirectory& d : v.directories)
        if (d.first == dir) {
            d.last_used = ++v.directory_uses;
            return &d;
        }
    FatCachedDirectory d{};
    d.first = dir;
    d.last_used = ++v.directory_uses;
    std::vector<std::pair<uint64_t, size_t>> extents; // offset, bytes
    if (dir == 0) {
        extents.push_back({v.root_offset, size_t{v.root_entries} * ENTRY});
    } else {
        // A directory holds 65,536 entries at most; a chain that runs on (a file's, in a damaged
        // image) is read no further and never grown.
        size_t limit = std::max<size_t>(1, MAX_DIRECTORY_ENTRIES * ENTRY / v.cluster_bytes);
        if (!follow_chain(v, dir, limit, &d.chain)) {
            // follow_chain stops at a number that is no cluster, or at one it has met before.
            d.broken = !d.chain.empty() && is_cluster(v, fat_get(v, d.chain.back()))
                           ? "its cluster chain loops"
                           : "its cluster chain is broken";
        }
        d.whole = !d.broken && (d.chain.size() < limit || is_end(v, fat_get(v, d.chain.back())));
        for (uint32_t c : d.chain)
            extents.push_back({cluster_offset(v, c), v.cluster_bytes});
    }
    std::vector<uint8_t> bytes;
    for (auto [offset, length] : extents) {
        bytes.resize(length);
        if (!image_read(v, offset, bytes.data(), length)) return nullptr;
        add_slots(&d, offset, bytes.data(), length);
    }
    return keep_directory(v, std::move(d));
}

// A directory that a new entry may go into, or one be taken out of: never one whose chain is
// broken, whose clusters past the break may be another's.
const FatCachedDirectory* writable_directory(FatVolume& v, FatDirectory dir) {
    const FatCachedDirectory* d = read_directory(v, dir);
    return d && !d->broken ? d : nullptr;
}

// The live entry named NAME that is not a volume label.
const Slot* find_entry(const CodePage& page, const std::vector<Slot>& slots,
                       const std::string& name) {
    char key[11];
    if (!folded_key_of(page, name, key)) return nullptr;
    const Slot* found = nullptr;
    for_each_entry(slots, [&](const Slot& s) {
        if ((s.raw[entry_field::ATTRIBUTES] & DOS_VOLUME_LABEL) || !entry_has_key(page, s.raw, key))
            return false;
        found = &s;
        return true;
    });
    return found;
}

// SECONDS in the entry's time and date fields.
void stamp(uint8_t* raw, int64_t seconds) {
    uint16_t time, date;
    fat_time_fields(seconds, &time, &date);
    put16(raw + entry_field::TIME, time);
    put16(raw + entry_field::DATE, date);
}

// A new entry's creation time and date and its last-access date: its write time and date, as
// other writers of FAT fill them in and some readers list them.
void stamp_made(uint8_t* raw) {
    using namespace entry_field;
    raw[CREATED_HUNDREDTHS] = 0;
    std::memcpy(raw + CREATED_TIME, raw + TIME, 2);
    std::memcpy(raw + CREATED_DATE, raw + DATE, 2);
    std::memcpy(raw + ACCESSED_DATE, raw + DATE, 2);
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
        if (index >= d.slots.size() || d.slots[index].offset != offset) continue;
        uint8_t before[ENTRY];
        std::memcpy(before, d.slots[index].raw, ENTRY);
        std::memcpy(d.slots[index].raw, raw, ENTRY);
        if (d.names) names_after_change(*v.code_page, d, index, before);
    }
}

// Writes an entry into the image and then into the directory kept of it.
bool write_entry(FatVolume& v, uint64_t offset, const uint8_t* raw) {
    SignalsHeld held{AllSignals{}};
    if (!put(v, offset, raw, ENTRY)) return false;
    keep_entry(v, offset, raw);
    return true;
}

// Writes the changed part of the table, into every copy, and then the entry at ENTRY_OFFSET with
// a new name's long-name slots NAMED right before it: one unit, signals held across it all. The
// copies and the root directory lie one after the other, so for an entry of the root the whole
// span from the first changed sector on is written from memory in one write. A write that fails
// leaves no slot of NAMED behind: unless the entry went in after all, they are freed again, so
// that no slot stands without the entry it names.
bool commit(FatVolume& v, uint64_t entry_offset, const uint8_t* raw,
            const std::vector<Slot>& named) {
    SignalsHeld held{AllSignals{}};
    for (const Slot& l : named)
        keep_entry(v, l.offset, l.raw);
    if (commit_unit(v, entry_offset, raw, named)) return true;
    uint8_t now[ENTRY];
    if (!named.empty() &&
        !(image_read(v, entry_offset, now, ENTRY) && std::memcmp(now, raw, ENTRY) == 0)) {
        for (Slot l : named) {
            l.raw[entry_field::NAME] = MARK_FREE;
            write_entry(v, l.offset, l.raw);
        }
    }
    return false;
}

// COUNT free slots in a row for a new entry and the long-name slots before it: the first deleted
// or unused ones, else the end of a subdirectory grown by new clusters; the root directory cannot
// grow. False when there is no room for them all: the directory is full for that name. Live
// long-name slots right before the run belong to no entry (a writer that deleted one freed only
// its entry): they are freed first, or the new entry would take them over when its check sum is
// theirs.
bool free_run(FatVolume& v, FatDirectory dir, size_t count, std::vector<uint64_t>* offsets) {
    std::shared_ptr<FatNames> names; // of the directory before it grew
    for (int grown = 0;; ++grown) {
        const FatCachedDirectory* d = writable_directory(v, dir);
        if (!d) return false;
        // Grown, it holds the slots it held and free ones after them: its names stand.
        if (names && !d->names) d->names = std::move(names);
        const std::vector<Slot>& slots = d->slots;
        size_t trailing;
        if (size_t past = free_run_end(slots, count, together(v, count), &trailing)) {
            const size_t first = past - count;
            const size_t end =
                std::find_if(slots.begin(), slots.end(), is_end_slot) - slots.begin();
            if (past < slots.size() && !is_end_slot(slots[past]) && end < past) {
                // What lies past the end mark is no entry: keep it past the end.
                uint8_t zero[ENTRY] = {};
                if (!write_entry(v, slots[past].offset, zero)) return false;
            }
            // A run in the next cluster after the end mark: the free slots before it are deleted
            // ones, so that the end mark comes after the new entry.
            for (size_t k = end; k < first; ++k) {
                uint8_t deleted[ENTRY] = {MARK_FREE};
                if (!write_entry(v, slots[k].offset, deleted)) return false;
            }
            offsets->clear();
            for (size_t k = first; k < past; ++k)
                offsets->push_back(slots[k].offset);
            for (size_t k = first; k-- > 0 && is_live_long_slot(slots[k].raw);) {
                uint8_t freed[ENTRY];
                std::memcpy(freed, slots[k].raw, ENTRY);
                freed[entry_field::NAME] = MARK_FREE;
                if (!write_entry(v, slots[k].offset, freed)) return false;
            }
            return true;
        }
        if (grown > 2 || !may_grow(*d)) return false;
        names = d->names;
        if (grow_directory(v, dir, d->chain.back()) == 0) return false;
    }
}

// Whether a stream is open on the file whose entry lies at ENTRY (a writing one, with WRITERS).
bool is_open(const FatVolume& v, uint64_t entry, bool writers) {
    return std::any_of(
        v.open_entries.begin(), v.open_entries.end(),
        [&](const FatVolume::OpenEntry& o) { return o.entry == entry && (o.writing || !writers); });
}

} // namespace fat_internal

// --- Directory services -----------------------------------------------------------------------

int fat_find_directory(FatVolume& v, const std::vector<std::string>& names,
                       FatDirectory* directory) {
    FatDirectory dir = 0;
    for (const std::string& name : names) {
        const FatCachedDirectory* d = read_directory(v, dir);
        if (!d) return DOS_PATH_NOT_FOUND;
        const Slot* s = find_entry(*v.code_page, d->slots, name);
        // A directory whose first cluster is none is entered all the same: it reads as one whose
        // chain is broken at once, and so is said to be unreadable rather than missing.
        if (!s || !(attributes_of(*s) & DOS_DIRECTORY) || start_of(*s) == 0)
            return DOS_PATH_NOT_FOUND;
        dir = start_of(*s);
    }
    *directory = dir;
    return DOS_OK;
}

int fat_list_directory(FatVolume& v, FatDirectory directory, std::vector<FatListing>* out,
                       const char** broken) {
    out->clear();
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    if (broken) *broken = d->broken;
    for_each_entry(d->slots, [&](const Slot& s) {
        out->push_back({name_of_entry(*v.code_page, s.raw), attributes_of(s), size_of(s),
                        start_of(s), get16(s.raw + entry_field::TIME),
                        get16(s.raw + entry_field::DATE)});
        return false;
    });
    return DOS_OK;
}

namespace fat_internal {

// Makes the directory NAME, with EXTRA's long-name slots (none for an empty name) right before its
// entry and its case bits in it; as fat_make_directory.
int make_directory(FatVolume& v, FatDirectory directory, const std::string& name, int64_t seconds,
                   const NewEntry& extra) {
    const std::u16string& long_name = extra.long_name;
    const FatCachedDirectory* d = writable_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    if (const Slot* s = find_entry(*v.code_page, d->slots, name))
        return (attributes_of(*s) & DOS_DIRECTORY) && is_cluster(v, start_of(*s))
                   ? DOS_OK
                   : DOS_ACCESS_DENIED;
    char key[11];
    if (!name_key_of(*v.code_page, name, key)) return DOS_PATH_NOT_FOUND;
    // A write-protected disk has no name in the way, nor is it full: the directory cannot be made.
    if (v.read_only) return DOS_GENERAL_FAILURE;
    if (v.free_clusters == 0) return DOS_CANNOT_MAKE;
    std::vector<uint64_t> run;
    const size_t slot_count = long_slots_for(long_name.size());
    if (!free_run(v, directory, slot_count + 1, &run)) return DOS_CANNOT_MAKE;
    const uint64_t entry = run.back();
    uint32_t c = first_free(v);
    if (c == 0) return DOS_CANNOT_MAKE; // the directory above took the last one to grow
    uint8_t raw[ENTRY] = {};
    std::memcpy(raw, key, 11);
    if (static_cast<uint8_t>(key[0]) == MARK_FREE) raw[entry_field::NAME] = MARK_E5;
    raw[entry_field::ATTRIBUTES] = DOS_DIRECTORY;
    stamp(raw, seconds >= 0 ? seconds : copy_time());
    stamp_made(raw); // and so do "." and "..", copied from it
    put16(raw + entry_field::FIRST_CLUSTER, static_cast<uint16_t>(c));
    // The new cluster: "." names itself, ".." the directory above (0 for the root), the rest
    // free entries.
    std::vector<uint8_t> cluster(v.cluster_bytes);
    std::memcpy(&cluster[0], raw, ENTRY);
    std::memset(&cluster[entry_field::NAME], ' ', 11);
    cluster[entry_field::NAME] = '.';
    std::memcpy(&cluster[ENTRY], &cluster[0], ENTRY);
    cluster[ENTRY + entry_field::NAME + 1] = '.';
    put16(&cluster[ENTRY + entry_field::FIRST_CLUSTER], static_cast<uint16_t>(directory));
    if (!put(v, cluster_offset(v, c), cluster.data(), cluster.size())) return DOS_GENERAL_FAILURE;
    raw[entry_field::CASE_BITS] = extra.case_bits;
    // The long name goes in with the entry and the table, as a new file's does.
    std::vector<Slot> named;
    for (const LongSlot& l : make_long_slots(long_name, long_name_sum(raw))) {
        named.push_back(Slot{run[named.size()], {}});
        std::memcpy(named.back().raw, l.data(), ENTRY);
    }
    SignalsHeld held{AllSignals{}};
    fat_set(v, c, end_of_chain(v));
    if (!commit(v, entry, raw, named)) return DOS_GENERAL_FAILURE;
    // A tree's copy goes into it next: it is kept as written, not read back.
    drop_directory(v, c);
    FatCachedDirectory made{};
    made.first = c;
    made.last_used = ++v.directory_uses;
    made.chain = {c};
    add_slots(&made, cluster_offset(v, c), cluster.data(), cluster.size());
    keep_directory(v, std::move(made));
    return DOS_OK;
}

} // namespace fat_internal

int fat_make_directory(FatVolume& v, FatDirectory directory, const std::string& name,
                       int64_t seconds) {
    return make_directory(v, directory, name, seconds, NewEntry{});
}

int fat_delete_file(FatVolume& v, FatDirectory directory, const std::string& name) {
    const FatCachedDirectory* d = writable_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    const Slot* s = find_entry(*v.code_page, d->slots, name);
    if (!s) return DOS_FILE_NOT_FOUND;
    if (!is_regular(*s) || (attributes_of(*s) & DOS_READ_ONLY) || v.read_only ||
        is_open(v, s->offset))
        return DOS_ACCESS_DENIED;
    // A long-named file has its long-name slots just before its entry, whoever wrote them; left
    // behind they would be orphans, so they go with it, and before it: a cut between leaves the
    // file under its short name alone. Every live slot of its check sum goes, in order or not.
    size_t index = static_cast<size_t>(s - d->slots.data());
    uint8_t sum = long_name_sum(s->raw);
    std::vector<Slot> long_slots;
    for (size_t i = index; i-- > 0 && is_long_name(d->slots[i]) &&
                           d->slots[i].raw[entry_field::NAME] != MARK_FREE &&
                           d->slots[i].raw[entry_field::LONG_SUM] == sum;)
        long_slots.push_back(d->slots[i]);
    uint8_t raw[ENTRY];
    std::memcpy(raw, s->raw, ENTRY);
    raw[entry_field::NAME] = MARK_FREE;
    uint32_t first = start_of(*s);
    uint64_t entry = s->offset;
    for (Slot& slot : long_slots) {
        slot.raw[entry_field::NAME] = MARK_FREE;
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
    if (free_run_end(d->slots, count, together(v, count), &trailing) != 0) return true;
    // A run kept together needs one new cluster at most, whether or not the free slots at the end
    // lead into it.
    size_t per_cluster = v.cluster_bytes / ENTRY;
    return may_grow(*d) && v.free_clusters >= (count - trailing + per_cluster - 1) / per_cluster;
}

bool fat_file_identity(FatVolume& v, FatDirectory directory, const std::string& name,
                       uint64_t* where) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return false;
    const Slot* s = find_entry(*v.code_page, d->slots, name);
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
