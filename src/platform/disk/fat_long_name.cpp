// VFAT long-name slots and short-entry case bits, made and read.
#include "platform/disk/fat_long_name.h"

#include "fat_bytes.h"
#include "platform/disk/dos_alias.h"
#include "platform/names/dos_name.h"

namespace {

// Where the 13 UTF-16 units of a slot lie in its 32 bytes.
constexpr int UNIT_AT[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// Set in the order byte of the slot that holds the name's tail; the bits under 0x3F carry the
// slot's number, counted from 1.
constexpr uint8_t LAST_SLOT = 0x40;

// Lower case alone in TEXT's letters, and at least one of them.
bool all_lower(const CodePage& page, const std::string& text) {
    // Stays false for text without letters, so "12" gives false, "a1" true and "A1" false.
    bool lower = false;
    for (size_t i = 0; i < text.size(); i = page.next(text, i)) {
        if (page.is_lead(static_cast<unsigned char>(text[i]))) continue;
        if (page.lower(text[i]) != text[i]) return false;
        if (page.upper(text[i]) != text[i]) lower = true;
    }
    return lower;
}
// One lower-case letter is enough here, so "Ab" gives true where all_lower gives false;
// case_bits_for tells mixed case by that difference.
bool has_lower(const CodePage& page, const std::string& text) {
    for (size_t i = 0; i < text.size(); i = page.next(text, i))
        if (!page.is_lead(static_cast<unsigned char>(text[i])) && page.upper(text[i]) != text[i])
            return true;
    return false;
}

} // namespace

// Rotates the sum right by one bit, then adds the next byte modulo 256: after 'A' it is 0x41,
// which turns to 0xA0, and 'B' makes it 0xE2. NAME11 must have 11 readable bytes.
uint8_t long_name_sum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

std::vector<LongSlot> make_long_slots(const std::u16string& name, uint8_t sum) {
    const size_t count = long_slots_for(name.size());
    std::vector<LongSlot> slots(count);
    // Slot 1 holds the first 13 units and lies last, right before the short entry.
    for (size_t slot = 0; slot < count; ++slot) {
        // Filled from the back: a name of 20 units puts units 0 to 12 in slots[1] with order 1,
        // and the rest in slots[0] with order 0x42.
        LongSlot& s = slots[count - 1 - slot];
        s.fill(0);
        s[entry_field::LONG_ORDER] =
            static_cast<uint8_t>((slot + 1) | (slot + 1 == count ? LAST_SLOT : 0));
        s[entry_field::ATTRIBUTES] = LONG_SLOT_ATTRIBUTES;
        s[entry_field::LONG_SUM] = sum;
        for (size_t k = 0; k < 13; ++k) {
            size_t at = slot * 13 + k;
            // One zero unit ends the name and 0xFFFF pads the rest; a name that fills its last
            // slot exactly gets neither.
            uint16_t unit = at < name.size() ? name[at] : at == name.size() ? 0x0000 : 0xFFFF;
            s[UNIT_AT[k]] = static_cast<uint8_t>(unit);
            s[UNIT_AT[k] + 1] = static_cast<uint8_t>(unit >> 8);
        }
    }
    return slots;
}

bool is_live_long_slot(const uint8_t* raw) {
    return (raw[entry_field::ATTRIBUTES] & ATTRIBUTE_BITS) == LONG_SLOT_ATTRIBUTES &&
           raw[entry_field::NAME] != MARK_FREE && raw[entry_field::NAME] != MARK_END;
}

// BEFORE runs backwards from the short entry, nearest slot first. On false, *name may hold part of
// a name and *used is not set.
bool read_long_slots(const uint8_t* const* before, size_t count, uint8_t sum, std::u16string* name,
                     size_t* used) {
    name->clear();
    for (size_t i = 0; i < count && i < long_slots_for(MAX_LONG_NAME_UNITS); ++i) {
        const uint8_t* s = before[i];
        const uint8_t order = s[entry_field::LONG_ORDER];
        // A sum that differs means the slots belong to another short entry; a gap in the numbers
        // means the run is broken.
        if (!is_live_long_slot(s) || s[entry_field::LONG_SUM] != sum || (order & 0x3F) != i + 1)
            return false;
        bool last = (order & LAST_SLOT) != 0;
        for (int k = 0; k < 13; ++k) {
            char16_t unit = static_cast<char16_t>(s[UNIT_AT[k]] | s[UNIT_AT[k] + 1] << 8);
            if (unit == 0x0000) {
                if (!last) return false; // only the last slot may end early
                break;
            }
            name->push_back(unit);
        }
        if (last) {
            *used = i + 1;
            // Slots hold units by thirteens, so the length has to be checked apart from the slot
            // count.
            return !name->empty() && name->size() <= MAX_LONG_NAME_UNITS;
        }
        if (name->size() != (i + 1) * 13) return false;
    }
    // The slots ran out before one marked as last.
    return false;
}

std::string name_with_case(const CodePage& page, const std::string& name83, uint8_t case_bits) {
    std::string out = name83;
    size_t dot = page.find(out, '.');
    for (size_t i = 0; i < out.size(); i = page.next(out, i)) {
        // A name without a dot is all base.
        bool in_base = dot == std::string::npos || i < dot;
        uint8_t bit = in_base ? CASE_LOWER_BASE : CASE_LOWER_EXT;
        if ((case_bits & bit) && !page.is_lead(static_cast<unsigned char>(out[i])))
            out[i] = page.lower(out[i]);
    }
    return out;
}

// "readme.TXT" gives README.TXT with CASE_LOWER_BASE, while "ReadMe.txt" gives false, as one bit
// per part cannot keep mixed case. The outputs are set only on success.
bool case_bits_for(const CodePage& page, const std::string& name, std::string* name83,
                   uint8_t* case_bits) {
    std::string bytes;
    if (!host_name_bytes(page, name, &bytes)) return false;
    std::string upper = page.upper(bytes);
    std::string base, ext;
    // The split takes the bytes before upper-casing, since the case tests below need the case as
    // given.
    if (!is_83_name(page, upper) || !split_83(page, bytes, &base, &ext)) return false;
    if ((has_lower(page, base) && !all_lower(page, base)) ||
        (has_lower(page, ext) && !all_lower(page, ext)))
        return false;
    *name83 = upper;
    *case_bits = static_cast<uint8_t>((all_lower(page, base) ? CASE_LOWER_BASE : 0) |
                                      (all_lower(page, ext) ? CASE_LOWER_EXT : 0));
    return true;
}
