// The partition table in a hard disk's first sector, as a probe of where its file systems lie:
// its primary partitions of the FAT12 and FAT16 types, in the table's order, each as far as it
// lies within the disk.
#include <algorithm>
#include <iterator>

#include "fat_bytes.h"
#include "platform/disk/medium_kinds.h"

namespace {

// Where the table lies in the first sector, and the fields of each of its four entries.
constexpr size_t TABLE = 446, TABLE_ENTRY = 16, TABLE_ENTRIES = 4;
constexpr size_t TYPE = 4, FIRST_SECTOR = 8, SECTORS = 12;
constexpr size_t SIGNATURE = 510; // 0x55 0xAA: the sector holds a table

// FAT12, FAT16 under 32 MiB, FAT16, FAT16 addressed by sector numbers alone.
const uint8_t FAT_TYPES[] = {0x01, 0x04, 0x06, 0x0E};

const char* partition_windows(const ImageWindow& disk, const uint8_t* first,
                              std::vector<ImageWindow>* out) {
    if (first[SIGNATURE] != 0x55 || first[SIGNATURE + 1] != 0xAA) return nullptr;
    const uint32_t sector = disk.sector_bytes();
    for (size_t i = 0; i < TABLE_ENTRIES; ++i) {
        const uint8_t* entry = first + TABLE + TABLE_ENTRY * i;
        const uint64_t start = uint64_t{get32(entry + FIRST_SECTOR)} * sector;
        const uint64_t length = uint64_t{get32(entry + SECTORS)} * sector;
        ImageWindow partition;
        if (std::find(std::begin(FAT_TYPES), std::end(FAT_TYPES), entry[TYPE]) ==
                std::end(FAT_TYPES) ||
            start == 0 || !disk.inner(start, length, sector, &partition))
            continue;
        out->push_back(partition);
    }
    return nullptr;
}

} // namespace

// The probe in the table of medium_kinds.cpp.
extern const ImageProbe PARTITION_TABLE_PROBE = {partition_windows};
