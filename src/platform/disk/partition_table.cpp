// The partition table in a hard disk's first sector: read as a probe of where the disk's file
// systems lie (its primary entries, then the logical drives of each extended partition's chain,
// numbered as Linux numbers them), and written for a new disk.
#include "platform/disk/partition_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fat_bytes.h"
#include "platform/disk/medium_kinds.h"

namespace {

// Where the table lies in its sector, and the fields of each of its four entries.
constexpr size_t TABLE = 446, TABLE_ENTRY = 16, TABLE_ENTRIES = 4;
constexpr size_t ACTIVE = 0;    // 0x80 for the partition that boots, else 0
constexpr size_t FIRST_CHS = 1; // 3 bytes each: head, sector and cylinder's top bits, cylinder
constexpr size_t TYPE = 4;
constexpr size_t LAST_CHS = 5;
constexpr size_t FIRST_SECTOR = 8;     // 4 bytes: from the disk's start, or in a logical drive's
                                       // table from that table's sector (a link: from the extended
                                       // partition's start)
constexpr size_t SECTORS = 12;         // 4 bytes
constexpr size_t DISK_SIGNATURE = 440; // 4 bytes: tells the disk from others
constexpr size_t SIGNATURE = 510;      // 0x55 0xAA: the sector holds a table
constexpr uint8_t BOOTS = 0x80;

// FAT12; FAT16 under 32 MiB; FAT16; FAT16 addressed by sector numbers alone; and the same four
// hidden from the old machine by a boot manager.
const uint8_t FAT_TYPES[] = {0x01, 0x04, 0x06, 0x0E, 0x11, 0x14, 0x16, 0x1E};
// Extended partitions, whose chain of tables holds the logical drives.
const uint8_t EXTENDED_TYPES[] = {0x05, 0x0F, 0x85};
// A chain longer than this is taken as a loop that no sector repeats in time to show.
constexpr size_t MOST_LINKS = 256;

template <size_t N> bool listed(const uint8_t (&types)[N], uint8_t type) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

struct Entry {
    uint8_t active, type;
    uint64_t first, sectors;
    bool used() const { return type != 0 && sectors != 0; }
};

Entry entry_of(const uint8_t* sector, size_t i) {
    const uint8_t* e = sector + TABLE + TABLE_ENTRY * i;
    return {e[ACTIVE], e[TYPE], get32(e + FIRST_SECTOR), get32(e + SECTORS)};
}

bool has_signature(const uint8_t* sector) {
    return sector[SIGNATURE] == 0x55 && sector[SIGNATURE + 1] == 0xAA;
}

std::string sector_text(uint64_t sector) {
    return "sector " + std::to_string(sector);
}

void add_area(const ImageWindow& disk, int number, uint8_t type, uint64_t first, uint64_t sectors,
              DiskLayout* out) {
    const uint32_t bytes = disk.sector_bytes();
    DiskArea area{number, type, listed(FAT_TYPES, type), ImageWindow()};
    disk.inner(first * bytes, sectors * bytes, bytes, &area.window); // checked to lie inside
    out->areas.push_back(area);
}

// A logical drive's sectors [first, end), by its number.
struct Drive {
    int number;
    uint64_t first, end;
    bool holds(uint64_t sector) const { return sector >= first && sector < end; }
};

// The logical drives of the extended partition of SECTORS from sector FIRST, numbered from
// *NUMBER on: each table of the chain holds a drive (from that table's sector) and a link to the
// next table (from the extended partition's start). A link that leaves the extended partition,
// comes back to a table already read or leads to no table ends the chain, with the reason in
// out->broken; the drives before it stay. So does a drive that lies over another one or over a
// table of the chain (or a table inside a drive), as a write into the one would change the other.
void read_chain(const ImageWindow& disk, uint64_t first, uint64_t sectors, int* number,
                DiskLayout* out) {
    const uint32_t bytes = disk.sector_bytes();
    const uint64_t end = first + sectors;
    std::vector<uint64_t> read;
    std::vector<Drive> drives;
    for (uint64_t table = first;;) {
        if (std::find(read.begin(), read.end(), table) != read.end() || read.size() == MOST_LINKS) {
            out->broken = "the chain of logical drives loops back to " + sector_text(table);
            return;
        }
        for (const Drive& d : drives)
            if (d.holds(table)) {
                out->broken = "the chain's table at " + sector_text(table) +
                              " lies inside logical drive " + std::to_string(d.number);
                return;
            }
        read.push_back(table);
        uint8_t sector[ImageWindow::FIRST_SECTOR_BYTES];
        if (!disk.read_at(table * bytes, sector, sizeof sector) || !has_signature(sector)) {
            out->broken = "the chain of logical drives leads to no table at " + sector_text(table);
            return;
        }
        bool linked = false;
        uint64_t next = 0;
        for (size_t i = 0; i < TABLE_ENTRIES; ++i) {
            const Entry e = entry_of(sector, i);
            if (!e.used()) continue;
            if (listed(EXTENDED_TYPES, e.type)) {
                if (!linked) next = first + e.first;
                linked = true;
                continue;
            }
            if (e.first == 0 || table + e.first + e.sectors > end) {
                out->broken = "logical drive " + std::to_string(*number) +
                              " runs out of the extended partition";
                return;
            }
            const Drive drive{*number, table + e.first, table + e.first + e.sectors};
            for (const Drive& d : drives)
                if (drive.first < d.end && d.first < drive.end) {
                    out->broken = "logical drive " + std::to_string(drive.number) +
                                  " overlaps logical drive " + std::to_string(d.number);
                    return;
                }
            for (uint64_t t : read)
                if (drive.holds(t)) {
                    out->broken = "logical drive " + std::to_string(drive.number) +
                                  " lies over the chain's table at " + sector_text(t);
                    return;
                }
            drives.push_back(drive);
            add_area(disk, (*number)++, e.type, drive.first, e.sectors, out);
        }
        if (!linked) return;
        if (next >= end) {
            out->broken =
                "a link of the chain of logical drives leaves " +
                std::string(next >= disk.bytes() / bytes ? "the disk" : "the extended partition") +
                " (" + sector_text(next) + ")";
            return;
        }
        table = next;
    }
}

// The probe: a first sector with the signature and four entries that each say whether they boot
// is a table (a boot sector's code seldom has those bytes); its primary entries must lie within
// the disk and not overlap one another.
void read_table(const ImageWindow& disk, const uint8_t* first, DiskLayout* out) {
    if (!has_signature(first)) return;
    Entry entries[TABLE_ENTRIES];
    bool any = false;
    for (size_t i = 0; i < TABLE_ENTRIES; ++i) {
        entries[i] = entry_of(first, i);
        if (entries[i].active != 0 && entries[i].active != BOOTS) return;
        any = any || entries[i].used();
    }
    // A boot sector (one that begins with a jump, of FAT32 say) whose code leaves the table's
    // bytes zero holds no table.
    if (!any && (first[0] == 0xEB || first[0] == 0xE9)) return;
    out->found = true;
    const uint64_t disk_sectors = disk.bytes() / disk.sector_bytes();
    for (size_t i = 0; i < TABLE_ENTRIES; ++i) {
        const Entry& e = entries[i];
        if (!e.used()) continue;
        const std::string named = "entry " + std::to_string(i + 1);
        if (e.first == 0) out->fault = named + " starts in the table's own sector";
        if (e.first + e.sectors > disk_sectors) out->fault = named + " runs past the disk's end";
        for (size_t j = 0; j < i && out->fault.empty(); ++j)
            if (entries[j].used() && e.first < entries[j].first + entries[j].sectors &&
                entries[j].first < e.first + e.sectors)
                out->fault = "entries " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                             " overlap";
        if (!out->fault.empty()) return;
    }
    for (size_t i = 0; i < TABLE_ENTRIES; ++i)
        if (entries[i].used())
            add_area(disk, static_cast<int>(i + 1), entries[i].type, entries[i].first,
                     entries[i].sectors, out);
    int number = 5;
    for (const Entry& e : entries)
        if (e.used() && listed(EXTENDED_TYPES, e.type) && out->broken.empty())
            read_chain(disk, e.first, e.sectors, &number, out);
}

// Booting the disk only asks the machine to try the next one, as a new boot sector's code does.
const uint8_t BOOT_CODE[] = {0xCD, 0x18, 0xEB, 0xFE}; // int 18h; jmp $

// A sector's place in the cylinder, head and sector fields of an entry, the cylinder kept to the
// 1,023 that the fields hold.
void put_chs(uint8_t* field, const DiskGeometry& g, uint64_t sector) {
    const uint64_t track = sector / g.sectors_per_track;
    const uint64_t cylinder = std::min<uint64_t>(track / g.heads, 1023);
    field[0] = static_cast<uint8_t>(track % g.heads);
    field[1] = static_cast<uint8_t>((sector % g.sectors_per_track + 1) | (cylinder >> 8) << 6);
    field[2] = static_cast<uint8_t>(cylinder);
}

} // namespace

// The probe in the table of medium_kinds.cpp.
extern const ImageProbe PARTITION_TABLE_PROBE = {read_table};

DiskGeometry raw_disk_geometry(uint64_t bytes) {
    constexpr uint64_t MIB = 1 << 20;
    DiskGeometry g;
    g.sectors_per_track = 63;
    g.heads = bytes <= 504 * MIB ? 16 : 255;
    g.cylinders = static_cast<uint32_t>(bytes / (uint64_t{g.heads} * g.sectors_per_track * 512));
    return g;
}

uint8_t fat_partition_type(bool fat16, uint64_t sectors) {
    if (!fat16) return 0x01;
    return sectors < 65536 ? 0x04 : 0x06;
}

// The code that write_partition_table puts at the start of the sector tells its tables.
uint64_t made_partition_first(const uint8_t* first) {
    if (std::memcmp(first, BOOT_CODE, sizeof BOOT_CODE) != 0 || !has_signature(first)) return 0;
    const Entry e = entry_of(first, 0);
    return e.active == BOOTS && listed(FAT_TYPES, e.type) ? e.first : 0;
}

bool write_partition_table(const ImageWindow& disk, const DiskGeometry& geometry, uint8_t type,
                           uint32_t signature) {
    uint8_t sector[ImageWindow::FIRST_SECTOR_BYTES] = {};
    std::memcpy(sector, BOOT_CODE, sizeof BOOT_CODE);
    put32(sector + DISK_SIGNATURE, signature);
    uint8_t* e = sector + TABLE;
    e[ACTIVE] = BOOTS;
    e[TYPE] = type;
    put_chs(e + FIRST_CHS, geometry, geometry.partition_first());
    put_chs(e + LAST_CHS, geometry, geometry.sectors() - 1);
    put32(e + FIRST_SECTOR, static_cast<uint32_t>(geometry.partition_first()));
    put32(e + SECTORS, static_cast<uint32_t>(geometry.partition_sectors()));
    sector[SIGNATURE] = 0x55;
    sector[SIGNATURE + 1] = 0xAA;
    return disk.write_at(0, sector, sizeof sector);
}
