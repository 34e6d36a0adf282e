// VHD files: the footer and a dynamic disk's header by their fields, the checks that a file must
// pass before its disk is used, the mapping of a dynamic disk's blocks, the format's geometry rule
// and new VHDs.
#include "platform/disk/vhd_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/disk/file_time.h"
#include "platform/io/posix_io.h"
#include "platform/io/signals_held.h"

namespace {

constexpr size_t FOOTER_BYTES = 512, HEADER_BYTES = 1024;
constexpr uint64_t SECTOR = 512;

// The footer's fields, big-endian, by their offsets in it.
namespace footer_field {
constexpr size_t COOKIE = 0;             // 8 bytes: "conectix"
constexpr size_t FEATURES = 8;           // 4 bytes: 2, a bit that is always set
constexpr size_t VERSION = 12;           // 4 bytes: 1.0, major and minor 16 bits each
constexpr size_t DATA_OFFSET = 16;       // 8 bytes: a dynamic disk's header, else all ones
constexpr size_t TIME = 24;              // 4 bytes: seconds since 2000-01-01 00:00 UTC
constexpr size_t CREATOR = 28;           // 4 bytes: the program that made the file
constexpr size_t CREATOR_VERSION = 32;   // 4 bytes: its version, major and minor
constexpr size_t CREATOR_HOST = 36;      // 4 bytes: the host that it ran on
constexpr size_t ORIGINAL_SIZE = 40;     // 8 bytes: the disk's bytes when made
constexpr size_t CURRENT_SIZE = 48;      // 8 bytes: the disk's bytes
constexpr size_t CYLINDERS = 56;         // 2 bytes
constexpr size_t HEADS = 58;             // 1 byte
constexpr size_t SECTORS_PER_TRACK = 59; // 1 byte
constexpr size_t DISK_TYPE = 60;         // 4 bytes
constexpr size_t CHECKSUM = 64;          // 4 bytes: of every other byte of the footer
constexpr size_t UNIQUE_ID = 68;         // 16 bytes
} // namespace footer_field

// A dynamic disk's header, big-endian, by the offsets in it.
namespace header_field {
constexpr size_t COOKIE = 0;        // 8 bytes: "cxsparse"
constexpr size_t DATA_OFFSET = 8;   // 8 bytes: all ones
constexpr size_t TABLE_OFFSET = 16; // 8 bytes: the block table, from the file's start
constexpr size_t VERSION = 24;      // 4 bytes: 1.0
constexpr size_t ENTRIES = 28;      // 4 bytes: of the block table
constexpr size_t BLOCK_BYTES = 32;  // 4 bytes
constexpr size_t CHECKSUM = 36;     // 4 bytes: of every other byte of the header
} // namespace header_field

constexpr uint32_t FIXED = 2, DYNAMIC = 3, DIFFERENCING = 4;
// A block table's entry for a block that is not in the file; else the sector of its bitmap.
constexpr uint32_t UNALLOCATED = 0xFFFFFFFF;
constexpr uint32_t MADE_BLOCK_BYTES = uint32_t{2} << 20;
constexpr uint32_t MOST_BLOCK_BYTES = uint32_t{1} << 28;
constexpr uint64_t NO_OFFSET = ~uint64_t{0};
// 2000-01-01 00:00 UTC, from which the footer counts its time, in the host's seconds.
constexpr int64_t FORMAT_EPOCH = 946684800;

uint32_t be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint64_t be64(const uint8_t* p) {
    return uint64_t{be32(p)} << 32 | be32(p + 4);
}
void put_be16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t* p, uint32_t v) {
    put_be16(p, v >> 16);
    put_be16(p + 2, v & 0xFFFF);
}
void put_be64(uint8_t* p, uint64_t v) {
    put_be32(p, static_cast<uint32_t>(v >> 32));
    put_be32(p + 4, static_cast<uint32_t>(v));
}

uint64_t round_up(uint64_t n, uint64_t unit) {
    return (n + unit - 1) / unit * unit;
}

// The format's checksum of the BYTES at P: the complement of the sum of every byte but those of
// the checksum's own field at FIELD.
uint32_t checksum(const uint8_t* p, size_t bytes, size_t field) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        if (i < field || i >= field + 4) sum += p[i];
    return ~sum;
}

bool has_cookie(const uint8_t* p, const char* cookie) {
    return std::memcmp(p, cookie, 8) == 0;
}

// What 512 bytes of the file are as a footer.
enum class Seen { none, bad_checksum, footer };
Seen seen_as_footer(const uint8_t* p) {
    using namespace footer_field;
    if (!has_cookie(p + COOKIE, "conectix")) return Seen::none;
    return be32(p + CHECKSUM) == checksum(p, FOOTER_BYTES, CHECKSUM) ? Seen::footer
                                                                     : Seen::bad_checksum;
}

// A block's sector bitmap, one bit a sector, takes whole sectors before its data.
uint64_t bitmap_bytes(uint32_t block_bytes) {
    return round_up(block_bytes / SECTOR / 8, SECTOR);
}

// Calls PART(block, within, done, n) for each piece of the LENGTH bytes at OFFSET of a disk of
// blocks of BLOCK_BYTES that lies in one block (N bytes from WITHIN it, DONE bytes into the
// whole); false as soon as a part is.
template <typename Part>
bool by_blocks(uint64_t offset, size_t length, uint32_t block_bytes, Part part) {
    for (size_t done = 0; done < length;) {
        const uint64_t at = offset + done, block = at / block_bytes, within = at % block_bytes;
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(length - done, block_bytes - within));
        if (!part(block, within, done, n)) return false;
        done += n;
    }
    return true;
}

// N bytes from WITHIN the block of table entry ENTRY, whose data follows a bitmap of BITMAP bytes:
// zeros when the block is not in the file.
bool read_piece(int fd, uint32_t entry, uint64_t bitmap, uint64_t within, uint8_t* out, size_t n) {
    if (entry != UNALLOCATED)
        return pread_all(fd, uint64_t{entry} * SECTOR + bitmap + within, out, n);
    std::memset(out, 0, n);
    return true;
}

bool all_zero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

// The disk of a dynamic VHD: its bytes block by block, each block found through the table or
// allocated at the end of the file when a write first puts anything but zeros into it. The
// table is kept in memory as it lies in the file (its sectors, entries big-endian), and changes
// as blocks are allocated: through the window's reads and writes, which the disk's volumes share,
// so the one mapping of an open file is the one that keeps it.
class DynamicDisk final : public ImageMapping {
  public:
    DynamicDisk(const uint8_t* footer, uint64_t table_at, std::vector<uint8_t> table,
                uint32_t block_bytes, uint64_t file_bytes, bool footer_last)
        : table_at_(table_at), block_bytes_(block_bytes), bitmap_bytes_(bitmap_bytes(block_bytes)),
          table_(std::move(table)), end_(file_bytes), footer_last_(footer_last) {
        std::memcpy(footer_, footer, FOOTER_BYTES);
    }

    bool read_at(int fd, uint64_t offset, void* data, size_t length) const override {
        auto* out = static_cast<uint8_t*>(data);
        return by_blocks(offset, length, block_bytes_,
                         [&](uint64_t block, uint64_t within, size_t done, size_t n) {
                             return read_piece(fd, entry_of(block), bitmap_bytes_, within,
                                               out + done, n);
                         });
    }

    bool write_at(int fd, uint64_t offset, const void* data, size_t length) const override {
        auto* in = static_cast<const uint8_t*>(data);
        return by_blocks(offset, length, block_bytes_,
                         [&](uint64_t block, uint64_t within, size_t done, size_t n) {
                             const uint32_t entry = entry_of(block);
                             if (entry != UNALLOCATED)
                                 return pwrite_all(fd, data_at(entry) + within, in + done, n);
                             return all_zero(in + done, n) ||
                                    allocate(fd, block, within, in + done, n);
                         });
    }

  private:
    uint32_t entry_of(uint64_t block) const { return be32(&table_[block * 4]); }
    uint64_t data_at(uint32_t entry) const { return uint64_t{entry} * SECTOR + bitmap_bytes_; }

    // BLOCK into the file with the N bytes at DATA written WITHIN it, the rest zeros. The new
    // footer goes past the block's end first, so that the file always ends with a footer (the one
    // before lay where the new bitmap goes); then the bitmap and the data; then the table's entry,
    // in a write of its whole sector, so that no entry is ever half written. A kill before the
    // entry leaves a block that nothing names. Signals wait until it is done.
    bool allocate(int fd, uint64_t block, uint64_t within, const uint8_t* data, size_t n) const {
        SignalsHeld held{AllSignals{}};
        struct stat st;
        if (::fstat(fd, &st) != 0) return false;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // Anything else at the end (a footer half written by a run cut off) is left as it is.
        const uint64_t at = footer_last_ && size == end_ && size % SECTOR == 0
                                ? size - FOOTER_BYTES
                                : round_up(size, SECTOR);
        if (at / SECTOR >= UNALLOCATED) {
            errno = EFBIG;
            return false;
        }
        const uint64_t end = at + bitmap_bytes_ + block_bytes_;
        footer_last_ = false;
        if (!pwrite_all(fd, end, footer_, FOOTER_BYTES)) return false;
        end_ = end + FOOTER_BYTES;
        footer_last_ = true;
        // Every sector is marked as holding data: a dynamic disk's reader takes the block whole.
        const std::vector<uint8_t> bitmap(bitmap_bytes_, 0xFF);
        if (!pwrite_all(fd, at, bitmap.data(), bitmap.size()) ||
            !pwrite_all(fd, at + bitmap_bytes_ + within, data, n))
            return false;
        const size_t slot = block * 4, sector = slot / SECTOR * SECTOR;
        put_be32(&table_[slot], static_cast<uint32_t>(at / SECTOR));
        if (pwrite_all(fd, table_at_ + sector, &table_[sector], SECTOR)) return true;
        put_be32(&table_[slot], UNALLOCATED);
        return false;
    }

    uint8_t footer_[FOOTER_BYTES]; // written at each new end of the file
    uint64_t table_at_;
    uint32_t block_bytes_;
    uint64_t bitmap_bytes_;
    mutable std::vector<uint8_t> table_; // whole sectors: the entries and the padding after them
    mutable uint64_t end_;               // the file's size as the last allocation left it
    mutable bool footer_last_;           // the file ends with a footer, at end_
};

// The disk of the dynamic VHD of FOOTER in the file FD of FILE_BYTES, which ends with a footer
// when FOOTER_LAST: its header and table checked, every allocated block inside the file, apart
// from the format's own sectors and from every other block. False with the reason.
bool dynamic_disk(int fd, uint64_t file_bytes, const uint8_t* footer, bool footer_last,
                  ImageWindow* disk, std::string* fault) {
    const uint64_t disk_bytes = be64(footer + footer_field::CURRENT_SIZE);
    const uint64_t header_at = be64(footer + footer_field::DATA_OFFSET);
    uint8_t header[HEADER_BYTES];
    if (header_at > file_bytes || file_bytes - header_at < HEADER_BYTES ||
        !pread_all(fd, header_at, header, HEADER_BYTES) ||
        !has_cookie(header + header_field::COOKIE, "cxsparse")) {
        *fault = "its footer names no dynamic disk header";
        return false;
    }
    if (be32(header + header_field::CHECKSUM) !=
        checksum(header, HEADER_BYTES, header_field::CHECKSUM)) {
        *fault = "its dynamic disk header's checksum is wrong";
        return false;
    }
    const uint32_t block_bytes = be32(header + header_field::BLOCK_BYTES);
    if (block_bytes < SECTOR || block_bytes > MOST_BLOCK_BYTES ||
        (block_bytes & (block_bytes - 1)) != 0) {
        *fault = "its block size of " + std::to_string(block_bytes) +
                 " bytes is not a power of two from 512 bytes to 256 MiB";
        return false;
    }
    // Rounded up without an overflow: a disk size near 2^64 must not wrap to a few blocks.
    const uint64_t blocks = disk_bytes / block_bytes + (disk_bytes % block_bytes != 0);
    const uint64_t table_at = be64(header + header_field::TABLE_OFFSET);
    if (be32(header + header_field::ENTRIES) < blocks) {
        *fault = "its block table has fewer entries than its disk has blocks";
        return false;
    }
    const uint64_t table_bytes = round_up(blocks * 4, SECTOR);
    if (table_at > file_bytes || file_bytes - table_at < table_bytes) {
        *fault = "its block table lies past the end of the file";
        return false;
    }
    std::vector<uint8_t> table(table_bytes);
    if (!pread_all(fd, table_at, table.data(), table_bytes)) {
        *fault = "its block table cannot be read";
        return false;
    }
    // Every span that the file's blocks must keep clear of: the footer's copy, the header, the
    // table, the footer at the end (where the next block goes); then the blocks themselves, in
    // the file's order.
    struct Span {
        uint64_t first, end, block;
    };
    const uint64_t data_end = footer_last ? file_bytes - FOOTER_BYTES : file_bytes;
    const uint64_t block_span = bitmap_bytes(block_bytes) + block_bytes;
    std::vector<Span> spans = {{0, FOOTER_BYTES, blocks},
                               {header_at, header_at + HEADER_BYTES, blocks},
                               {table_at, table_at + table_bytes, blocks}};
    if (footer_last) spans.push_back({data_end, file_bytes, blocks});
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint32_t entry = be32(&table[b * 4]);
        if (entry == UNALLOCATED) continue;
        const uint64_t first = uint64_t{entry} * SECTOR;
        if (first > data_end || data_end - first < block_span) {
            *fault = "its block table is wrong: block " + std::to_string(b) +
                     " lies past the end of the file";
            return false;
        }
        spans.push_back({first, first + block_span, b});
    }
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    // The span that reaches furthest so far, against which each next one is held. The format's
    // own sectors keep clear of one another too: a table that lies over the header would change
    // the header, and so break its checksum, at the first block allocated.
    Span reach = spans[0];
    for (const Span& span : spans) {
        if (&span != &spans[0] && span.first < reach.end) {
            if (span.block == blocks && reach.block == blocks)
                *fault = "its footer, header and block table overlap";
            else
                *fault = "its block table is wrong: block " +
                         std::to_string(span.block < blocks ? span.block : reach.block) +
                         " overlaps another block or the format's own sectors";
            return false;
        }
        if (span.end > reach.end) reach = span;
    }
    *disk = ImageWindow(fd, 0, disk_bytes, ImageWindow::FIRST_SECTOR_BYTES,
                        std::make_shared<DynamicDisk>(footer, table_at, std::move(table),
                                                      block_bytes, file_bytes, footer_last));
    return true;
}

// The next unique id: random, or under a fixed copy time one from that time and the count of
// those made before in the run, so that every run makes the same ones. Shaped as a random UUID.
void next_unique_id(uint8_t* id) {
    static uint64_t made = 0;
    uint64_t x = static_cast<uint64_t>(copy_time()) + 0x9E3779B97F4A7C15u * ++made;
    const bool fixed = copy_time_is_fixed();
    if (fixed || ::getrandom(id, 16, 0) != 16) {
        if (!fixed)
            x ^= static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(::time(nullptr));
        for (int half = 0; half < 2; ++half) {
            // splitmix64: every bit of X stirred into each half.
            uint64_t z = (x += 0x9E3779B97F4A7C15u);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            put_be64(id + 8 * half, z ^ (z >> 31));
        }
    }
    id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
}

void make_footer(const DiskGeometry& g, uint32_t type, uint64_t data_offset, uint8_t* f) {
    using namespace footer_field;
    const uint64_t bytes = g.sectors() * SECTOR;
    std::memset(f, 0, FOOTER_BYTES);
    std::memcpy(f + COOKIE, "conectix", 8);
    put_be32(f + FEATURES, 2);
    put_be32(f + VERSION, 0x00010000);
    put_be64(f + DATA_OFFSET, data_offset);
    const int64_t since = copy_time() - FORMAT_EPOCH;
    put_be32(f + TIME, static_cast<uint32_t>(std::clamp<int64_t>(since, 0, UINT32_MAX)));
    std::memcpy(f + CREATOR, "rudi", 4);
    put_be32(f + CREATOR_VERSION, 0x00000001); // 0.1
    std::memcpy(f + CREATOR_HOST, "Wi2k", 4);  // the format knows a PC host by this one name
    put_be64(f + ORIGINAL_SIZE, bytes);
    put_be64(f + CURRENT_SIZE, bytes);
    put_be16(f + CYLINDERS, g.cylinders);
    f[HEADS] = static_cast<uint8_t>(g.heads);
    f[SECTORS_PER_TRACK] = static_cast<uint8_t>(g.sectors_per_track);
    put_be32(f + DISK_TYPE, type);
    next_unique_id(f + UNIQUE_ID);
    put_be32(f + CHECKSUM, checksum(f, FOOTER_BYTES, CHECKSUM));
}

} // namespace

bool vhd_named(const std::string& path) {
    return path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".vhd") == 0 &&
           path[path.size() - 5] != '/';
}

bool vhd_disk(int fd, uint64_t file_bytes, ImageWindow* disk, std::string* fault) {
    using namespace footer_field;
    fault->clear();
    uint8_t tail[FOOTER_BYTES], head[FOOTER_BYTES];
    if (file_bytes < FOOTER_BYTES ||
        !pread_all(fd, file_bytes - FOOTER_BYTES, tail, FOOTER_BYTES) ||
        !pread_all(fd, 0, head, FOOTER_BYTES))
        return false;
    const Seen at_end = seen_as_footer(tail), at_start = seen_as_footer(head);
    const uint8_t* footer = nullptr;
    if (at_end == Seen::footer)
        footer = tail;
    else if (at_start == Seen::footer && be32(head + DISK_TYPE) != FIXED)
        footer = head; // a dynamic disk's copy, which stands when the end was cut off
    else if (at_end == Seen::bad_checksum || at_start == Seen::bad_checksum)
        *fault = "its footer's checksum is wrong";
    else if (at_start == Seen::footer)
        *fault = "a fixed disk's footer starts the file, but none ends it";
    else
        return false;
    if (!footer) return true;
    const uint32_t type = be32(footer + DISK_TYPE);
    const uint64_t bytes = be64(footer + CURRENT_SIZE);
    if (type == DIFFERENCING)
        *fault = "it is a differencing disk, which holds only the changes to a parent VHD";
    else if (type != FIXED && type != DYNAMIC)
        *fault = "its disk type " + std::to_string(type) + " is neither fixed nor dynamic";
    else if (bytes == 0 || bytes % SECTOR != 0)
        *fault =
            "its disk size of " + std::to_string(bytes) + " bytes is no whole number of sectors";
    else if (type == FIXED && bytes > file_bytes - FOOTER_BYTES)
        *fault = "the file is shorter than the disk that its footer gives";
    else if (type == FIXED)
        *disk = ImageWindow(fd, 0, bytes);
    else
        dynamic_disk(fd, file_bytes, footer, footer == tail, disk, fault);
    return true;
}

DiskGeometry vhd_geometry(uint64_t bytes) {
    // The rule as the format gives it, in sectors, up to its largest disk.
    const uint64_t total = std::min<uint64_t>((bytes + SECTOR - 1) / SECTOR, 65535 * 16 * 255);
    uint64_t heads, per_track;
    if (total >= 65535 * 16 * 63) {
        per_track = 255;
        heads = 16;
    } else {
        per_track = 17;
        uint64_t cylinder_heads = total / per_track;
        heads = std::max<uint64_t>((cylinder_heads + 1023) / 1024, 4);
        if (cylinder_heads >= heads * 1024 || heads > 16) {
            per_track = 31;
            heads = 16;
            cylinder_heads = total / per_track;
        }
        if (cylinder_heads >= heads * 1024) {
            per_track = 63;
            heads = 16;
        }
    }
    DiskGeometry g;
    g.heads = static_cast<uint32_t>(heads);
    g.sectors_per_track = static_cast<uint32_t>(per_track);
    g.cylinders = static_cast<uint32_t>((total + heads * per_track - 1) / (heads * per_track));
    return g;
}

bool vhd_make(int fd, const DiskGeometry& geometry, bool dynamic, ImageWindow* disk) {
    const uint64_t bytes = geometry.sectors() * SECTOR;
    uint8_t footer[FOOTER_BYTES];
    uint64_t file_bytes;
    if (!dynamic) {
        make_footer(geometry, FIXED, NO_OFFSET, footer);
        file_bytes = bytes + FOOTER_BYTES;
        if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
            !pwrite_all(fd, bytes, footer, FOOTER_BYTES))
            return false;
    } else {
        // The footer's copy, the header, the table with every block unallocated, the footer.
        make_footer(geometry, DYNAMIC, FOOTER_BYTES, footer);
        const uint64_t blocks = (bytes + MADE_BLOCK_BYTES - 1) / MADE_BLOCK_BYTES;
        const uint64_t table_at = FOOTER_BYTES + HEADER_BYTES;
        std::vector<uint8_t> head(table_at + round_up(blocks * 4, SECTOR), 0xFF);
        std::memcpy(head.data(), footer, FOOTER_BYTES);
        uint8_t* h = &head[FOOTER_BYTES];
        using namespace header_field;
        std::memset(h, 0, HEADER_BYTES);
        std::memcpy(h + COOKIE, "cxsparse", 8);
        put_be64(h + DATA_OFFSET, NO_OFFSET);
        put_be64(h + TABLE_OFFSET, table_at);
        put_be32(h + VERSION, 0x00010000);
        put_be32(h + ENTRIES, static_cast<uint32_t>(blocks));
        put_be32(h + BLOCK_BYTES, MADE_BLOCK_BYTES);
        put_be32(h + CHECKSUM, checksum(h, HEADER_BYTES, CHECKSUM));
        file_bytes = head.size() + FOOTER_BYTES;
        if (!pwrite_all(fd, 0, head.data(), head.size()) ||
            !pwrite_all(fd, head.size(), footer, FOOTER_BYTES))
            return false;
    }
    std::string fault;
    if (vhd_disk(fd, file_bytes, disk, &fault) && fault.empty()) return true;
    errno = EIO;
    return false;
}

bool vhd_made_read(int fd, uint64_t offset, void* data, size_t length) {
    uint8_t footer[FOOTER_BYTES], header[HEADER_BYTES];
    if (!pread_all(fd, 0, footer, FOOTER_BYTES)) return false;
    if (!has_cookie(footer + footer_field::COOKIE, "conectix") ||
        be32(footer + footer_field::DISK_TYPE) != DYNAMIC)
        return pread_all(fd, offset, data, length);
    if (!pread_all(fd, be64(footer + footer_field::DATA_OFFSET), header, HEADER_BYTES) ||
        !has_cookie(header + header_field::COOKIE, "cxsparse"))
        return false;
    const uint64_t table_at = be64(header + header_field::TABLE_OFFSET);
    const uint32_t block_bytes = be32(header + header_field::BLOCK_BYTES);
    if (block_bytes < SECTOR || block_bytes > MOST_BLOCK_BYTES ||
        (block_bytes & (block_bytes - 1)) != 0)
        return false;
    auto* out = static_cast<uint8_t*>(data);
    return by_blocks(
        offset, length, block_bytes, [&](uint64_t block, uint64_t within, size_t done, size_t n) {
            uint8_t entry[4];
            return pread_all(fd, table_at + block * 4, entry, 4) &&
                   read_piece(fd, be32(entry), bitmap_bytes(block_bytes), within, out + done, n);
        });
}
