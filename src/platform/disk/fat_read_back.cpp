// The read-back of a file written on an image (--verify): what proves the copy comes from the
// image file itself, its directory entry, its chain's entries in the first copy of the table and
// its clusters, read as the file holds them now. Nothing that the volume keeps in memory from the
// copy stands in for the disk, and nothing kept is dropped either: the next file's open finds the
// tables and the directories where the copy left them.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fat_volume.h"
#include "platform/names/dos_name.h"

using namespace fat_internal;

namespace {

constexpr uint64_t TABLE_STEP = 512;

struct ReadBack {
    std::shared_ptr<FatVolume> volume;
    uint64_t entry = 0;   // where the file's directory entry lies
    uint32_t size = 0;    // as the entry on the image gives it
    uint32_t cluster = 0; // the cluster that holds byte `position`, while there is one
    uint64_t position = 0;
    // The bytes of the table last read from the image: TABLE_LENGTH from TABLE_AT on (offsets
    // within the first copy), a sector and the next, so that a FAT12 entry that straddles two
    // sectors is read whole. A chain's neighbours mostly lie in one of them.
    uint64_t table_at = 0;
    size_t table_length = 0;
    uint8_t table[2 * TABLE_STEP];
};

ReadBack* read_back_of(intptr_t handle) {
    return reinterpret_cast<ReadBack*>(handle);
}

// The table's entry of cluster C as the image holds it; false when it cannot be read.
bool entry_on_image(ReadBack& r, uint32_t c, uint32_t* next) {
    const FatVolume& v = *r.volume;
    const uint64_t at = v.fat16 ? uint64_t{c} * 2 : uint64_t{c} + c / 2;
    const uint64_t table_bytes = uint64_t{v.fat_sectors} * v.window.sector_bytes();
    if (at + 2 > table_bytes) return false;
    if (r.table_length == 0 || at < r.table_at || at + 2 > r.table_at + r.table_length) {
        r.table_at = at - at % TABLE_STEP;
        r.table_length =
            static_cast<size_t>(std::min<uint64_t>(sizeof r.table, table_bytes - r.table_at));
        if (!image_read(v, v.fat_offset + r.table_at, r.table, r.table_length)) {
            r.table_length = 0;
            return false;
        }
    }
    const uint32_t pair = get16(&r.table[at - r.table_at]);
    *next = v.fat16 ? pair : c & 1 ? pair >> 4 : pair & 0xFFF;
    return true;
}

// Past the file's last cluster the chain must end: a chain that runs on, or round in a loop, is
// no sound copy, whatever its clusters hold.
long read_back_read(intptr_t handle, unsigned char* buffer, size_t length) {
    ReadBack& r = *read_back_of(handle);
    const FatVolume& v = *r.volume;
    size_t done = 0;
    while (done < length && r.position < r.size) {
        const uint32_t within = static_cast<uint32_t>(r.position % v.cluster_bytes);
        const uint64_t wanted = std::min<uint64_t>(length - done, r.size - r.position);
        // Neighbouring clusters are read in one go.
        const uint32_t first = r.cluster;
        uint64_t span = v.cluster_bytes - within;
        uint32_t next = 0;
        for (;;) {
            if (!entry_on_image(r, r.cluster, &next)) return -1;
            const bool last = r.position + span >= r.size;
            if (last) {
                if (!is_end(v, next)) return -1;
                break;
            }
            if (!is_cluster(v, next)) return -1;
            if (span >= wanted || next != r.cluster + 1) break;
            r.cluster = next;
            span += v.cluster_bytes;
        }
        const uint64_t n = std::min<uint64_t>(span, wanted);
        if (!image_read(v, cluster_offset(v, first) + within, buffer + done, n)) return -1;
        done += n;
        r.position += n;
        // Where the bytes read end a cluster, the next byte lies in the next one.
        if ((r.position % v.cluster_bytes) == 0 && r.position < r.size) r.cluster = next;
    }
    return static_cast<long>(done);
}

bool read_back_write(intptr_t, const unsigned char*, size_t) {
    return false;
}

int read_back_close(intptr_t handle) {
    ReadBack* r = read_back_of(handle);
    auto& open = r->volume->open_entries;
    auto it = std::find_if(open.begin(), open.end(), [r](const FatVolume::OpenEntry& o) {
        return o.entry == r->entry && !o.writing && o.stream == nullptr;
    });
    if (it != open.end()) open.erase(it);
    delete r;
    return 0;
}

const StreamOps READ_BACK_OPS = {read_back_read, read_back_write, read_back_close, nullptr,
                                 nullptr};

} // namespace

StreamOpening fat_open_read_back(const std::shared_ptr<FatVolume>& volume, const std::string& name,
                                 uint64_t entry) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const FatVolume& v = *volume;
    uint8_t raw[ENTRY];
    char key[11];
    if (v.unreadable || !image_read(v, entry, raw, ENTRY) ||
        !folded_key_of(*v.code_page, name, key))
        return none;
    Slot slot;
    slot.offset = entry;
    std::memcpy(slot.raw, raw, ENTRY);
    if (is_unused(slot) || is_long_name(slot) || !is_regular(slot) ||
        !entry_has_key(*v.code_page, raw, key))
        return none;
    auto r = std::make_unique<ReadBack>();
    r->volume = volume;
    r->entry = entry;
    r->size = size_of(slot);
    r->cluster = start_of(slot);
    if (r->size > 0 && !is_cluster(v, r->cluster)) return none;
    // Counted among the open files, so that the volume is not let go of while it is read.
    volume->open_entries.push_back({entry, false, nullptr});
    StreamOpening opening{&READ_BACK_OPS, reinterpret_cast<intptr_t>(r.release()),
                          static_cast<int64_t>(size_of(slot)), 0, 0};
    opening.id = FileId{volume.get(), 0, entry};
    return opening;
}
