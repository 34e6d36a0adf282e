// The streams on a FAT12 or FAT16 image: opening a file's entry, reading its chain, writing into
// free clusters that the close chains in, and taking back a close that did not go in whole.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "fat_volume.h"
#include "platform/disk/fat_long_name.h"
#include "platform/disk/file_time.h"
#include "platform/names/dos_name.h"
#include "platform/stream.h"

using namespace fat_internal;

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

namespace {

// The time that a writing stream's entry gets.
int64_t entry_time(const FatStream& s) {
    return s.time_kept ? s.kept_time : copy_time();
}

// The entry's time as the stream leaves it. An entry the stream made also gets it as its creation
// and access dates; an entry that was there keeps those fields as they were.
void stamp_stream(FatStream& s) {
    stamp(s.raw, entry_time(s));
    if (s.made) stamp_made(s.raw);
}

// Every stream open on an image, which a stream's handle names by its address.
std::vector<std::unique_ptr<FatStream>> streams;

intptr_t add_stream(std::unique_ptr<FatStream> stream) {
    stream->volume->open_entries.push_back({stream->entry, stream->writing, stream.get()});
    streams.push_back(std::move(stream));
    return reinterpret_cast<intptr_t>(streams.back().get());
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
    keep_entry(v, s.entry, before); // a new file's long name went with it (commit)
    if (s.chain.size() == kept) return;
    for (size_t i = kept; i < s.chain.size(); ++i)
        if (fat_get(v, s.chain[i]) != 0) fat_set(v, s.chain[i], 0);
    if (kept > 0 && !is_end(v, fat_get(v, s.chain[kept - 1])))
        fat_set(v, s.chain[kept - 1], end_of_chain(v));
    s.chain.resize(kept);
    if (!flush_fat(v)) s.broken = true;
}

} // namespace

namespace fat_internal {

// --- Shared with the volume and the directories -----------------------------------------------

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

StreamOpening open_entry(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                         const std::string& name, OpenMode mode, const NewEntry& extra) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    FatVolume& v = *volume;
    bool writing = mode != OPEN_READ;
    if (writing && v.read_only) return none;
    const FatCachedDirectory* d =
        writing ? writable_directory(v, directory) : read_directory(v, directory);
    if (!d) return none;
    auto stream = std::make_unique<FatStream>();
    stream->volume = volume;
    stream->writing = writing;
    const Slot* s = find_entry(*v.code_page, d->slots, name);
    if (s) {
        // One writer or any number of readers.
        if (!is_regular(*s) || is_open(v, s->offset, !writing)) return none;
        // Nor is a hidden or system file written: the old machine's create service refused it.
        if (writing && (attributes_of(*s) & (DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM))) return none;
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
        uint8_t entry_name[11];
        if (!writing || !entry_name_of(*v.code_page, name, entry_name)) return none;
        std::vector<uint64_t> run;
        size_t slot_count = long_slots_for(extra.long_name.size());
        if (!free_run(v, directory, slot_count + 1, &run)) return none;
        stream->entry = run.back();
        std::memset(stream->raw, 0, ENTRY);
        std::memcpy(stream->raw, entry_name, 11);
        stream->raw[entry_field::ATTRIBUTES] = DOS_ARCHIVE;
        stream->raw[entry_field::CASE_BITS] = extra.case_bits;
        if (slot_count > 0) {
            std::vector<LongSlot> slots =
                make_long_slots(extra.long_name, long_name_sum(stream->raw));
            for (size_t i = 0; i < slot_count; ++i) {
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
        const FatCachedDirectory* here = writable_directory(v, directory);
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

} // namespace fat_internal

StreamOpening fat_open_stream(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                              const std::string& name, OpenMode mode) {
    return open_entry(volume, directory, name, mode, NewEntry{});
}

bool fat_empty_stream(StreamOpening* opening) {
    FatStream* s = stream_of(opening->handle);
    FatVolume& v = *s->volume;
    uint32_t first = get16(s->raw + entry_field::FIRST_CLUSTER);
    s->size = 0;
    put16(s->raw + entry_field::FIRST_CLUSTER, 0);
    put32(s->raw + entry_field::SIZE, 0);
    s->raw[entry_field::ATTRIBUTES] |= DOS_ARCHIVE;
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
            put16(s->raw + entry_field::FIRST_CLUSTER, fresh.front());
        else
            fat_set(v, s->chain.back(), fresh.front());
        s->chain.insert(s->chain.end(), fresh.begin(), fresh.end());
    }
    s->size += static_cast<uint32_t>(placed);
    put32(s->raw + entry_field::SIZE, s->size);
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
        // A new file's long name goes in after its data, with its table and its entry.
        if (changed && !commit(v, s->entry, s->raw, s->long_slots)) {
            take_back(*s);
            result = -1;
        }
        // On a device the file is reported whole once it is on the medium, not in the host's
        // cache, where a failing diskette's error would come too late to name it.
        if (result == 0 && v.device && ::fdatasync(v.fd) != 0) result = -1;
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
    if (!s || s->writing ||
        !fat_fields_time(get16(s->raw + entry_field::TIME), get16(s->raw + entry_field::DATE),
                         &seconds))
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
