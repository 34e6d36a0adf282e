// The byte layout that reading, writing and formatting FAT12/FAT16 file systems share: the fields
// of the boot sector and of a directory entry by name, entry sizes, the cluster limits of the two
// table widths, little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ENTRY = 32;
constexpr uint32_t MAX_FAT12_CLUSTERS = 4084;
constexpr uint32_t MAX_FAT16_CLUSTERS = 65524;

// The boot sector's fields, by their offsets in it.
namespace boot_field {
constexpr size_t JUMP = 0;                 // 3 bytes: a jump over the fields
constexpr size_t MAKER = 3;                // 8 bytes: the name of what made the file system
constexpr size_t SECTOR_BYTES = 11;        // 2 bytes
constexpr size_t SECTORS_PER_CLUSTER = 13; // 1 byte, a power of two
constexpr size_t RESERVED_SECTORS = 14;    // 2 bytes: before the first table
constexpr size_t TABLES = 16;              // 1 byte: copies of the table
constexpr size_t ROOT_ENTRIES = 17;        // 2 bytes
constexpr size_t SECTORS16 = 19;           // 2 bytes: all sectors, or 0 for SECTORS32's
constexpr size_t MEDIA = 21;               // 1 byte
constexpr size_t TABLE_SECTORS = 22;       // 2 bytes: of each copy
constexpr size_t SECTORS_PER_TRACK = 24;   // 2 bytes
constexpr size_t HEADS = 26;               // 2 bytes
constexpr size_t HIDDEN_SECTORS = 28;      // 4 bytes: the disk's sectors before the file system
constexpr size_t SECTORS32 = 32;           // 4 bytes
constexpr size_t DRIVE = 36;               // 1 byte: 0x80 for a hard disk
constexpr size_t EXTENDED = 38;            // 1 byte: 0x29 when the next three fields follow
constexpr size_t SERIAL = 39;              // 4 bytes
constexpr size_t LABEL = 43;               // 11 bytes
constexpr size_t TYPE = 54;                // 8 bytes: "FAT12   ", "FAT16   "
constexpr size_t CODE = 62;                // what runs when the disk is booted
constexpr size_t SIGNATURE = 510;          // 0x55 0xAA
} // namespace boot_field

// A directory entry's fields, by their offsets in its 32 bytes. A long-name slot has its own in
// the same bytes: its order, its attributes (LONG_SLOT_ATTRIBUTES), its entry's check sum and the
// UTF-16 units between (fat_long_name.cpp).
namespace entry_field {
constexpr size_t NAME = 0;       // 8 + 3 bytes, blank-padded; the first may mark the entry instead
constexpr size_t LONG_ORDER = 0; // the slot's number, and whether it is the last slot
constexpr size_t ATTRIBUTES = 11;
constexpr size_t CASE_BITS = 12; // the base's and the extension's lower-case bits
constexpr size_t CREATED_HUNDREDTHS = 13;
constexpr size_t LONG_SUM = 13;
constexpr size_t CREATED_TIME = 14; // time and date fields, 2 bytes each
constexpr size_t CREATED_DATE = 16;
constexpr size_t ACCESSED_DATE = 18;
constexpr size_t TIME = 22; // of the last write
constexpr size_t DATE = 24;
constexpr size_t FIRST_CLUSTER = 26; // 2 bytes; 0 for an empty file
constexpr size_t SIZE = 28;          // 4 bytes
} // namespace entry_field

// What an entry's first byte says beside a name's first character.
constexpr uint8_t MARK_END = 0x00;  // this slot and every one after it are unused
constexpr uint8_t MARK_FREE = 0xE5; // a deleted entry
constexpr uint8_t MARK_E5 = 0x05;   // a name whose first character is 0xE5
// The attribute bits that a long-name slot has, and the ones that tell it.
constexpr uint8_t LONG_SLOT_ATTRIBUTES = 0x0F, ATTRIBUTE_BITS = 0x3F;

inline uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The root directory fills whole sectors, the last one perhaps only in part.
inline uint32_t root_sectors(uint32_t entries, uint32_t sector_bytes) {
    return (entries * ENTRY + sector_bytes - 1) / sector_bytes;
}
