// Invariants of FAT disk images as the media registry reads and writes them: raw diskettes and
// hard disks (a partition table, logical drives), VHD files (fixed and dynamic) and FDI files. The
// input describes a sparse image file and what to do with it:
//
//   byte 0     the partition asked for (bits 0-2), a bigger write (bit 3), delete the first file
//              listed (bit 4), make a directory (bit 5), VHD checksums put right (bit 6), so that
//              the fuzzer gets past them to the tables, a second drive (bit 7) on partition 5 (or
//              on the first FAT partition when the first drive asks for that)
//   bytes 1-2  the bytes to write into a new file (little-endian), times 37 with bit 3
//   bytes 3-5  the file's size in 512-byte sectors (little-endian), at least as far as the pieces
//   then pieces, each a kind byte: 0 (data): a 32-bit offset, a 16-bit length and the bytes;
//              1 (fill): a 32-bit offset, a 32-bit length and the byte; every field little-endian
//
// The image is probed, mounted (on two drives at once, perhaps: two partitions of one disk), listed
// (its files read, its subdirectories walked), written (a new file, perhaps a directory, perhaps a
// deletion) and mounted again to read back what was written.
// Whatever the image holds: an image refused is left as it was, byte for byte; a probe and a mount
// agree; what a write reports as done reads back; a mount that succeeded succeeds again after the
// run's writes; and every byte that changes lies inside the one file system that the run chose,
// that file system inside its partition and on the disk, found by the checks' own reading of the
// containers and of the partition table (a dynamic VHD's table and blocks, an FDI header). In a
// fuzz build every host read of the image is also watched (see disk_image_fuzz.cpp): none may
// reach past the file's end, which would be an offset that the image gave and nothing checked.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/medium_kind.h"
#include "platform/disk/medium_kinds.h"
#include "platform/stream.h"

namespace fuzz {

// The host reads of the watched file that ran past its end, as the fuzz build's wrapper of
// pread counts them; the normal build has no wrapper and counts none.
struct ReadWatch {
    uint64_t dev = 0, ino = 0; // 0: nothing watched
    int past_end = 0;
    uint64_t offset = 0, length = 0, size = 0; // the first such read
};
inline ReadWatch& read_watch() {
    static ReadWatch watch;
    return watch;
}

// The bytes of a file or a disk, page by page; a page that is not kept is zeros.
class Sparse {
  public:
    static constexpr uint64_t PAGE = 4096;
    using Chunk = std::array<uint8_t, PAGE>;

    void set(uint64_t offset, const uint8_t* data, uint64_t length) {
        while (length > 0) {
            const uint64_t within = offset % PAGE, n = std::min(length, PAGE - within);
            auto it = pages_.find(offset / PAGE);
            if (it == pages_.end()) it = pages_.emplace(offset / PAGE, Chunk{}).first;
            std::copy(data, data + n, it->second.begin() + static_cast<long>(within));
            offset += n;
            data += n;
            length -= n;
        }
    }
    void fill(uint64_t offset, uint64_t length, uint8_t byte) {
        const std::vector<uint8_t> run(std::min<uint64_t>(length, PAGE), byte);
        for (uint64_t done = 0; done < length; done += run.size())
            set(offset + done, run.data(), std::min<uint64_t>(run.size(), length - done));
    }
    void read_into(uint64_t offset, uint8_t* out, uint64_t length) const {
        while (length > 0) {
            const uint64_t within = offset % PAGE, n = std::min(length, PAGE - within);
            auto it = pages_.find(offset / PAGE);
            if (it == pages_.end())
                std::fill(out, out + n, 0);
            else
                std::copy(it->second.begin() + static_cast<long>(within),
                          it->second.begin() + static_cast<long>(within + n), out);
            offset += n;
            out += n;
            length -= n;
        }
    }
    std::vector<uint8_t> bytes_at(uint64_t offset, uint64_t length) const {
        std::vector<uint8_t> out(length);
        read_into(offset, out.data(), length);
        return out;
    }
    // Copies LENGTH bytes from FROM of SOURCE to TO here, reading only the pages SOURCE keeps.
    void copy_from(const Sparse& source, uint64_t from, uint64_t length, uint64_t to) {
        if (length == 0) return;
        for (auto it = source.pages_.lower_bound(from / PAGE);
             it != source.pages_.end() && it->first * PAGE < from + length; ++it) {
            const uint64_t start = std::max(from, it->first * PAGE);
            const uint64_t end = std::min(from + length, it->first * PAGE + PAGE);
            set(to + (start - from), it->second.data() + (start - it->first * PAGE), end - start);
        }
    }
    // The spans [first, end) where this and OTHER differ.
    std::vector<std::pair<uint64_t, uint64_t>> differences(const Sparse& other) const {
        std::vector<std::pair<uint64_t, uint64_t>> spans;
        std::vector<uint64_t> keys;
        for (const auto& p : pages_)
            keys.push_back(p.first);
        for (const auto& p : other.pages_)
            keys.push_back(p.first);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        Chunk a, b;
        for (uint64_t key : keys) {
            read_into(key * PAGE, a.data(), PAGE);
            other.read_into(key * PAGE, b.data(), PAGE);
            for (uint64_t i = 0; i < PAGE; ++i) {
                if (a[i] == b[i]) continue;
                const uint64_t at = key * PAGE + i;
                if (!spans.empty() && spans.back().second == at)
                    spans.back().second = at + 1;
                else
                    spans.push_back({at, at + 1});
            }
        }
        return spans;
    }

    const std::map<uint64_t, Chunk>& pages() const { return pages_; }

  private:
    std::map<uint64_t, Chunk> pages_;
};

struct FileState {
    uint64_t size = 0;
    Sparse bytes;
};

inline bool read_file_state(const std::string& path, FileState* state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    state->size = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> page(Sparse::PAGE);
    for (off_t at = ::lseek(fd, 0, SEEK_DATA);
         at >= 0 && static_cast<uint64_t>(at) < state->size;) {
        const off_t hole = ::lseek(fd, at, SEEK_HOLE);
        for (off_t p = at / 4096 * 4096; p < hole; p += 4096) {
            const ssize_t n = ::pread(fd, page.data(), page.size(), p);
            if (n <= 0) break;
            if (std::any_of(page.begin(), page.begin() + n, [](uint8_t b) { return b != 0; }))
                state->bytes.set(static_cast<uint64_t>(p), page.data(), static_cast<uint64_t>(n));
        }
        at = ::lseek(fd, hole, SEEK_DATA);
    }
    ::close(fd);
    return true;
}

inline uint32_t le16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
inline uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}
inline uint32_t be32_of(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
inline uint64_t be64_of(const uint8_t* p) {
    return uint64_t{be32_of(p)} << 32 | be32_of(p + 4);
}

// The VHD footer's checksum rule, the checks' own copy: the complement of the byte sum with the
// checksum's field left out.
inline uint32_t vhd_sum(const std::vector<uint8_t>& b, size_t field) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); ++i)
        if (i < field || i >= field + 4) sum += b[i];
    return ~sum;
}
inline bool vhd_sum_holds(const std::vector<uint8_t>& b, size_t field) {
    return vhd_sum(b, field) == be32_of(&b[field]);
}
inline void put_vhd_sum(std::vector<uint8_t>* b, size_t field) {
    const uint32_t sum = vhd_sum(*b, field);
    for (size_t i = 0; i < 4; ++i)
        (*b)[field + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
}

// The VHD checksums of the footers at the end and at the start of a file of SIZE, and of the
// header that each names, put right.
inline void seal_vhd(Sparse* file, uint64_t size) {
    if (size < 512) return;
    for (uint64_t at : {size - 512, uint64_t{0}}) {
        std::vector<uint8_t> footer = file->bytes_at(at, 512);
        if (!std::equal(footer.begin(), footer.begin() + 8, "conectix")) continue;
        put_vhd_sum(&footer, 64);
        file->set(at, footer.data(), footer.size());
        const uint64_t header_at = be64_of(&footer[16]);
        if (header_at > size || size - header_at < 1024) continue;
        std::vector<uint8_t> header = file->bytes_at(header_at, 1024);
        if (!std::equal(header.begin(), header.begin() + 8, "cxsparse")) continue;
        put_vhd_sum(&header, 36);
        file->set(header_at, header.data(), header.size());
    }
}

// The disk inside an image file, by the checks' own reading of its container.
struct Container {
    enum Kind { raw, fdi, fixed, dynamic } kind = raw;
    uint64_t base = 0, bytes = 0; // raw, FDI, fixed: the disk's span of the file
    // dynamic: its table, its blocks and where they lie
    uint64_t table_at = 0, table_bytes = 0, header_at = 0, blocks = 0, bitmap = 0;
    uint32_t block_bytes = 0;
    bool footer_last = false;
    std::vector<uint32_t> entries;
};

inline bool vhd_footer(const std::vector<uint8_t>& f) {
    return std::equal(f.begin(), f.begin() + 8, "conectix") && vhd_sum_holds(f, 64);
}

// What a file that the program mounted holds; false when the checks cannot read it as the
// program must have (the image would then have been refused).
inline bool container_of(const FileState& file, Container* c) {
    const uint64_t size = file.size;
    std::vector<uint8_t> tail = size >= 512 ? file.bytes.bytes_at(size - 512, 512)
                                            : std::vector<uint8_t>(512, 0),
                         head = file.bytes.bytes_at(0, 512);
    const std::vector<uint8_t>* footer = nullptr;
    if (size >= 512 && vhd_footer(tail))
        footer = &tail;
    else if (size >= 512 && vhd_footer(head) && be32_of(&head[60]) != 2)
        footer = &head;
    if (footer) {
        const uint32_t type = be32_of(&(*footer)[60]);
        c->bytes = be64_of(&(*footer)[48]);
        if (type == 2) {
            c->kind = Container::fixed;
            return c->bytes <= size - 512;
        }
        if (type != 3) return false;
        c->kind = Container::dynamic;
        c->footer_last = footer == &tail;
        c->header_at = be64_of(&(*footer)[16]);
        if (c->header_at > size) return false;
        const std::vector<uint8_t> header = file.bytes.bytes_at(c->header_at, 1024);
        c->table_at = be64_of(&header[16]);
        c->block_bytes = be32_of(&header[32]);
        if (c->block_bytes < 512 || (c->block_bytes & (c->block_bytes - 1)) != 0) return false;
        c->blocks = c->bytes / c->block_bytes + (c->bytes % c->block_bytes != 0);
        if (c->blocks > be32_of(&header[28]) || c->table_at > size) return false;
        c->table_bytes = (c->blocks * 4 + 511) / 512 * 512;
        c->bitmap = (c->block_bytes / 512 / 8 + 511) / 512 * 512;
        const std::vector<uint8_t> table = file.bytes.bytes_at(c->table_at, c->blocks * 4);
        for (uint64_t b = 0; b < c->blocks; ++b)
            c->entries.push_back(be32_of(&table[b * 4]));
        return true;
    }
    if (size >= 512 && le32(&head[0]) == 0 && le32(&head[8]) != 0) {
        c->kind = Container::fdi;
        c->base = le32(&head[8]);
        c->bytes = le32(&head[12]);
        return c->base <= size && c->bytes <= size - c->base;
    }
    c->bytes = size;
    return true;
}

// The disk that C lays into FILE.
inline Sparse disk_of(const FileState& file, const Container& c) {
    Sparse disk;
    if (c.kind != Container::dynamic) {
        disk.copy_from(file.bytes, c.base, c.bytes, 0);
        return disk;
    }
    for (uint64_t b = 0; b < c.blocks; ++b)
        if (c.entries[b] != 0xFFFFFFFF)
            disk.copy_from(file.bytes, uint64_t{c.entries[b]} * 512 + c.bitmap, c.block_bytes,
                           b * c.block_bytes);
    return disk;
}

// A span of the disk where a file system may lie, as the partition table gives it (number 0:
// the whole disk), with the span of the file system that its boot sector there describes.
struct Place {
    int number;
    uint64_t first, end, fs_end;
};

inline bool extended(uint8_t type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

// Every place where the run may have found its file system: the disk itself, the primary
// entries, then the logical drives of each extended partition's chain, numbered from 5.
inline std::vector<Place> places_of(const Sparse& disk, uint64_t disk_bytes) {
    std::vector<Place> places;
    const std::vector<uint8_t> mbr = disk.bytes_at(0, 512);
    if (mbr[0] == 0xEB || mbr[0] == 0xE9) places.push_back({0, 0, disk_bytes, 0});
    if (mbr[510] == 0x55 && mbr[511] == 0xAA) {
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = &mbr[446 + 16 * i];
            if (e[4] != 0 && le32(e + 12) != 0 && !extended(e[4]))
                places.push_back({i + 1, uint64_t{le32(e + 8)} * 512,
                                  (uint64_t{le32(e + 8)} + le32(e + 12)) * 512, 0});
        }
        int number = 5;
        for (int i = 0; i < 4; ++i) {
            const uint8_t* e = &mbr[446 + 16 * i];
            if (!extended(e[4]) || le32(e + 12) == 0) continue;
            const uint64_t first = le32(e + 8);
            uint64_t table = first;
            for (int links = 0; links < 300; ++links) {
                const std::vector<uint8_t> t = disk.bytes_at(table * 512, 512);
                if (t[510] != 0x55 || t[511] != 0xAA) break;
                bool linked = false;
                uint64_t next = 0;
                for (int j = 0; j < 4; ++j) {
                    const uint8_t* l = &t[446 + 16 * j];
                    if (l[4] == 0 || le32(l + 12) == 0) continue;
                    if (extended(l[4])) {
                        if (!linked) next = first + le32(l + 8);
                        linked = true;
                    } else {
                        places.push_back({number++, (table + le32(l + 8)) * 512,
                                          (table + le32(l + 8) + le32(l + 12)) * 512, 0});
                    }
                }
                if (!linked) break;
                table = next;
            }
        }
    }
    for (Place& p : places) {
        const std::vector<uint8_t> boot = disk.bytes_at(p.first, 512);
        const uint64_t total = le16(&boot[19]) ? le16(&boot[19]) : le32(&boot[32]);
        p.fs_end = p.first + total * le16(&boot[11]);
    }
    return places;
}

inline std::string span_text(const std::pair<uint64_t, uint64_t>& s) {
    return "[" + std::to_string(s.first) + ", " + std::to_string(s.second) + ")";
}

// Why the changes from BEFORE to AFTER are not all inside the file systems of the disk that the
// drives chose, one for each of PARTITIONS (a number, or 0 for any), or "" when they are.
inline std::string check_changes(const FileState& before, const FileState& after,
                                 const std::vector<int>& partitions) {
    const auto file_changes = before.bytes.differences(after.bytes);
    if (file_changes.empty() && after.size == before.size) return "";
    Container c;
    if (!container_of(before, &c)) return "a write into an image that the checks cannot read";
    // The container's own bytes that a write may change: a dynamic disk's table, its blocks and
    // what goes past its end; nothing else.
    std::vector<std::pair<uint64_t, uint64_t>> allowed;
    if (c.kind != Container::dynamic) {
        allowed.push_back({c.base, c.base + c.bytes});
    } else {
        allowed.push_back({c.table_at, c.table_at + c.table_bytes});
        allowed.push_back({before.size - (c.footer_last ? 512 : 0), UINT64_MAX});
        for (uint32_t entry : c.entries)
            if (entry != 0xFFFFFFFF)
                allowed.push_back(
                    {uint64_t{entry} * 512, uint64_t{entry} * 512 + c.bitmap + c.block_bytes});
    }
    std::sort(allowed.begin(), allowed.end());
    for (const auto& s : file_changes) {
        uint64_t reached = s.first; // the span is allowed up to here
        for (const auto& a : allowed)
            if (a.first <= reached && a.second > reached) reached = a.second;
        if (reached < s.second) return "a write outside the container's disk, at " + span_text(s);
    }
    if (c.kind != Container::dynamic && after.size != before.size)
        return "the image file changed its size from " + std::to_string(before.size) + " to " +
               std::to_string(after.size);
    Container now = c;
    if (c.kind == Container::dynamic) {
        now = Container{};
        if (!container_of(after, &now) || now.kind != Container::dynamic ||
            now.table_at != c.table_at || now.bytes != c.bytes)
            return "the dynamic VHD's footer, header or table moved";
    }
    const Sparse disk_before = disk_of(before, c), disk_after = disk_of(after, now);
    const auto changes = disk_before.differences(disk_after);
    if (changes.empty()) return "";
    // Every change lies in the file systems that the drives may have chosen (one for each, the
    // same one perhaps), each of which lies whole inside its partition and on the disk.
    std::vector<Place> chosen;
    for (const Place& p : places_of(disk_before, c.bytes))
        if (p.fs_end <= p.end && p.end <= c.bytes &&
            std::any_of(partitions.begin(), partitions.end(),
                        [&](int n) { return n == 0 || n == p.number; }))
            chosen.push_back(p);
    auto in = [](const Place& p, const std::pair<uint64_t, uint64_t>& s) {
        return s.first >= p.first && s.second <= p.fs_end;
    };
    for (const Place& a : chosen)
        for (const Place& b : chosen) {
            if (partitions.size() == 1 && &a != &b) continue;
            if (std::all_of(changes.begin(), changes.end(),
                            [&](const auto& s) { return in(a, s) || in(b, s); }))
                return "";
        }
    return "writes outside the file systems that the drives may have chosen, the first at " +
           span_text(changes.front());
}

// The bytes of a new file, from the input's own choice.
inline std::vector<uint8_t> written_bytes(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((i * 7 + (i >> 9) + seed) | 1);
    return bytes;
}

// Reads at most MOST bytes of the opening; -1 on a failure.
inline long read_opening(const StreamOpening& opening, size_t most, std::vector<uint8_t>* out) {
    Stream s = stream_from_opening(opening);
    if (!stream_is_open(&s)) return -1;
    unsigned char byte;
    while (out->size() < most && read_byte(&s, &byte))
        out->push_back(byte);
    const bool failed = stream_failed(&s);
    close_stream(&s);
    return failed ? -1 : static_cast<long>(out->size());
}

// A drive of the run on the image: the partition it asks for, the file it writes, and what it
// did.
struct ImageDrive {
    int partition;
    const char* file;
    MediumOptions options = {};
    std::unique_ptr<Medium> medium = nullptr;
    bool mounted = false, wrote = false, made_directory = false;
    std::vector<uint8_t> content = {};
};

// Lists, reads and writes the drive D's medium as a copy would.
inline std::string exercise(ImageDrive* d, const uint8_t* data, size_t write_length) {
    Medium& medium = *d->medium;
    d->mounted = true;
    MediumDir root;
    if (medium.walk({}, &root) != DOS_OK) return "the root directory cannot be walked";
    std::vector<Match> matches;
    medium.list(root, "????????", "???", DOS_HIDDEN | DOS_SYSTEM, &matches, 16);
    for (size_t i = 0; i < matches.size() && i < 6; ++i) {
        // A damaged directory may hold a name twice: the name opens its first entry.
        const Match& first = *std::find_if(matches.begin(), matches.end(), [&](const Match& m) {
            return m.name == matches[i].name;
        });
        std::vector<uint8_t> bytes;
        const long n =
            read_opening(medium.open(root, matches[i].name, OPEN_READ), 256 * 1024, &bytes);
        if (n > first.size) return "a file read longer than its size";
    }
    std::vector<SubdirMatch> subdirectories;
    SubdirMatch self;
    if (medium.subdirectories(root, &subdirectories, &self))
        for (size_t i = 0; i < subdirectories.size() && i < 3; ++i) {
            MediumDir sub;
            std::vector<Match> inner;
            if (medium.walk({subdirectories[i].name}, &sub) == DOS_OK)
                medium.list(sub, "????????", "???", DOS_HIDDEN | DOS_SYSTEM, &inner, 8);
        }
    medium.free_space();
    if (data[0] & 16 && !matches.empty() && matches[0].name.compare(0, 4, "FUZZ") != 0)
        medium.remove(root, matches[0].name);
    d->content = written_bytes(write_length, static_cast<uint8_t>(data[1] + d->file[4]));
    StreamOpening opening = medium.open(root, d->file, OPEN_CREATE);
    if (opening.ops && (opening.created || medium.empty(&opening))) {
        Stream s = stream_from_opening(opening);
        bool ok = stream_is_open(&s);
        for (size_t i = 0; ok && i < d->content.size(); ++i)
            ok = write_byte(&s, d->content[i]) == 1;
        d->wrote = close_stream(&s) == 0 && ok;
    }
    d->made_directory = data[0] & 32 && medium.make_directory(root, "FUZZDIR", -1) == DOS_OK;
    return "";
}

// The image mounted afresh for the drive D: what it wrote is read from the image.
inline std::string read_back(const MediumKind& kind, const std::string& path, const ImageDrive& d) {
    std::string error;
    std::unique_ptr<Medium> again = kind.open(path, d.options, &error);
    if (!again) return "the image no longer mounts after the run's writes: " + error;
    MediumDir top;
    if (again->walk({}, &top) != DOS_OK) return "the root cannot be walked after the writes";
    if (d.wrote) {
        std::vector<uint8_t> back;
        const long n =
            read_opening(again->open(top, d.file, OPEN_READ), d.content.size() + 1, &back);
        if (n < 0 || back != d.content)
            return std::string("a written file ") + d.file + " does not read back (" +
                   std::to_string(n) + " of " + std::to_string(d.content.size()) + " bytes)";
    }
    MediumDir sub;
    if (d.made_directory && again->walk({"FUZZDIR"}, &sub) != DOS_OK)
        return "a directory made cannot be walked";
    return "";
}

inline std::string check_disk_image(const uint8_t* data, size_t size) {
    static const std::string sandbox = make_temp_dir("fuzz-disk");
    constexpr uint64_t MOST_FILE = 8 << 20;
    if (size < 6) return "";
    const int partition = data[0] & 7;
    const size_t write_length = (data[1] | data[2] << 8) * (data[0] & 8 ? 37 : 1);
    uint64_t file_size = uint64_t{le16(data + 3) | uint32_t{data[5]} << 16} * 512;
    FileState built;
    for (size_t at = 6; at < size;) {
        const uint8_t kind = data[at];
        if (kind == 0 && at + 7 <= size) {
            const uint64_t offset = le32(data + at + 1);
            const size_t length = std::min<size_t>(le16(data + at + 5), size - at - 7);
            if (offset + length > MOST_FILE) break;
            built.bytes.set(offset, data + at + 7, length);
            file_size = std::max(file_size, offset + length);
            at += 7 + length;
        } else if (kind == 1 && at + 10 <= size) {
            const uint64_t offset = le32(data + at + 1), length = le32(data + at + 5);
            if (offset + length > MOST_FILE) break;
            built.bytes.fill(offset, length, data[at + 9]);
            file_size = std::max(file_size, offset + length);
            at += 10;
        } else {
            break;
        }
    }
    file_size = std::min(file_size, MOST_FILE);
    if (data[0] & 64) seal_vhd(&built.bytes, file_size);
    const std::string path = sandbox + "/D.IMG";
    ::unlink(path.c_str());
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(file_size)) != 0) std::abort();
        for (const auto& [index, page] : built.bytes.pages()) {
            const uint64_t at = index * Sparse::PAGE;
            if (at >= file_size) break;
            const size_t n = static_cast<size_t>(std::min<uint64_t>(Sparse::PAGE, file_size - at));
            if (::pwrite(fd, page.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
                std::abort();
        }
        ::close(fd);
    }
    FileState before;
    if (!read_file_state(path, &before)) std::abort();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) std::abort();
    ReadWatch& watch = read_watch();
    watch = ReadWatch{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    struct Unwatch {
        ~Unwatch() { read_watch().dev = read_watch().ino = 0; }
    } unwatch;

    // The drive of the partition asked for and, with bit 7, a second drive beside it on another
    // partition of the same disk, each mounted as the drive table mounts one.
    const MediumKind* kind = medium_kind_taking(st);
    if (!kind) return "no medium kind takes a regular file";
    std::vector<ImageDrive> drives;
    drives.push_back(ImageDrive{partition, "FUZZ.TXT"});
    if (data[0] & 128) drives.push_back(ImageDrive{partition == 0 ? 5 : 0, "FUZZ2.TXT"});
    bool refused = true;
    for (ImageDrive& d : drives) {
        d.options.partition = d.partition;
        const bool holds = kind->holds(path, st, d.options);
        const uint64_t empty = kind->empty_bytes(path, 0, d.options);
        std::string error;
        d.medium = kind->open(path, d.options, &error);
        if (!d.medium) {
            if (holds || empty != 0)
                return "the probe took an image that the mount refused: " + error;
            if (error.compare(0, path.size() + 2, "'" + path + "'") != 0 ||
                error.find('\n') != std::string::npos)
                return "a refusal that is not one line naming the image: " + shown(error);
            continue;
        }
        refused = false;
        if (!holds || empty == 0) return "the mount took an image that the probe refused";
    }
    for (ImageDrive& d : drives)
        if (d.medium)
            if (std::string why = exercise(&d, data, write_length); !why.empty()) return why;
    for (ImageDrive& d : drives)
        d.medium.reset();
    for (const ImageDrive& d : drives)
        if (d.mounted)
            if (std::string why = read_back(*kind, path, d); !why.empty()) return why;
    if (watch.past_end)
        return "a read past the file's end: " + std::to_string(watch.length) + " bytes at " +
               std::to_string(watch.offset) + " of " + std::to_string(watch.size);
    FileState after;
    if (!read_file_state(path, &after)) return "the image cannot be read after the run";
    if (refused && (after.size != before.size || !before.bytes.differences(after.bytes).empty()))
        return "an image that was refused changed";
    std::vector<int> partitions;
    for (const ImageDrive& d : drives)
        if (d.mounted) partitions.push_back(d.partition);
    return check_changes(before, after, partitions);
}

} // namespace fuzz
