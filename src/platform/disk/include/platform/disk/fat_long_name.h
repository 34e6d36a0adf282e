// VFAT long names: the UTF-16 slots that stand before a short directory entry, their check sum,
// and the case bits of a short entry. Pure functions over names and 32-byte slots; the image code
// finds the slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/names/code_page.h"
#include "platform/names/name_faults.h"

using LongSlot = std::array<uint8_t, 32>;

// The check sum of an entry's 11 name bytes that its long-name slots carry.
uint8_t long_name_sum(const uint8_t* name11);

// The slots of long name NAME (valid UTF-16) for a short entry of check sum SUM, in the order they
// lie on disk: the last slot first, with the last-entry flag, down to slot 1 right before the
// short entry. The name ends in a 0x0000 terminator when it does not fill its last slot, and the
// rest of that slot is 0xFFFF.
std::vector<LongSlot> make_long_slots(const std::u16string& name, uint8_t sum);
// How many slots a long name of UNITS units takes.
constexpr size_t long_slots_for(size_t units) {
    return (units + 12) / 13;
}

// Whether a slot is a long-name slot (attributes 0x0F) that is not deleted.
bool is_live_long_slot(const uint8_t* raw);
// The long name that the slots right before a short entry give it: BEFORE[i] is the i-th slot
// before the entry (BEFORE[0] right before it), COUNT of them at most. The name is valid when
// slot 1 lies right before the entry and each slot up to the one with the last-entry flag lies
// before the one below, all with the entry's check sum SUM; *used gets how many slots it took.
// False when the slots give no valid long name.
bool read_long_slots(const uint8_t* const* before, size_t count, uint8_t sum, std::u16string* name,
                     size_t* used);

// Byte 12 of a short entry: the base (0x08) or extension (0x10) is shown in lower case.
constexpr uint8_t CASE_LOWER_BASE = 0x08;
constexpr uint8_t CASE_LOWER_EXT = 0x10;
// The 8.3 name NAME83 ("NAME.EXT") as the case bits show it.
std::string name_with_case(const CodePage& page, const std::string& name83, uint8_t case_bits);
// When NAME is a valid 8.3 name but for a base, an extension or both in lower case alone, its
// upper-case 8.3 name and the case bits that keep it; false for any other name (mixed case in a
// part needs a long name).
bool case_bits_for(const CodePage& page, const std::string& name, std::string* name83,
                   uint8_t* case_bits);
