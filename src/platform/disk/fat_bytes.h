// The byte layout that reading, writing and formatting FAT12/FAT16 file systems share: sector and
// entry sizes, the cluster limits of the two table widths, little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t SECTOR = 512;
constexpr uint32_t ENTRY = 32;
constexpr uint32_t MAX_FAT12_CLUSTERS = 4084;
constexpr uint32_t MAX_FAT16_CLUSTERS = 65524;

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
inline uint32_t root_sectors(uint32_t entries) {
    return (entries * ENTRY + SECTOR - 1) / SECTOR;
}
