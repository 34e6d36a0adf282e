// VFAT long-name slots and short-entry case bits, made and read; the checks that keep a long
// name that is written or read within what both sides accept.
#include "platform/disk/fat_long_name.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include "fat_bytes.h"
#include "platform/disk/dos_name.h"

namespace {

// Where the 13 UTF-16 units of a slot lie in its 32 bytes.
constexpr int UNIT_AT[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr uint8_t LAST_SLOT = 0x40;

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code points of UTF8; false when it is no valid UTF-8.
bool decode_utf8(const std::string& utf8, std::u32string* out) {
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + length > utf8.size()) return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || is_high_surrogate(c) || is_low_surrogate(c))
            return false;
        out->push_back(c);
        i += length;
    }
    return true;
}

void encode_utf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | c >> 6);
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out += static_cast<char>(0xE0 | c >> 12);
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | c >> 18);
        *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Lower case alone in TEXT's letters, and at least one of them.
bool all_lower(const std::string& text) {
    bool lower = false;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') return false;
        if (c >= 'a' && c <= 'z') lower = true;
    }
    return lower;
}
bool has_lower(const std::string& text) {
    for (char c : text)
        if (c >= 'a' && c <= 'z') return true;
    return false;
}

} // namespace

bool utf8_to_utf16(const std::string& utf8, std::u16string* utf16) {
    std::u32string points;
    if (!decode_utf8(utf8, &points)) return false;
    utf16->clear();
    for (char32_t c : points) {
        if (c < 0x10000) {
            utf16->push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            utf16->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            utf16->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    }
    return true;
}

bool utf16_to_utf8(const std::u16string& utf16, std::string* utf8) {
    utf8->clear();
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (is_low_surrogate(c)) return false;
        if (is_high_surrogate(c)) {
            if (i + 1 >= utf16.size() || !is_low_surrogate(utf16[i + 1])) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        }
        encode_utf8(c, utf8);
    }
    return true;
}

uint8_t long_name_sum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

const char* long_name_fault(const std::string& name) {
    std::u16string units;
    if (name.empty()) return "is empty";
    if (!utf8_to_utf16(name, &units)) return "is not valid UTF-8";
    if (units.size() > MAX_LONG_NAME_UNITS) return "is longer than 255 UTF-16 units";
    for (char16_t c : units)
        if (c < 32 || c == 127 || std::strchr("\\/:*?\"<>|", c < 128 ? static_cast<char>(c) : 'a'))
            return "holds a character that a long name may not hold";
    if (name.back() == ' ' || name.back() == '.') return "ends in a space or a dot";
    return nullptr;
}

const char* host_name_fault(const std::string& utf8) {
    if (utf8.empty()) return "is empty";
    for (char c : utf8)
        if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '/')
            return "holds '/' or a control character";
    if (utf8 == "." || utf8 == "..") return "is '.' or '..'";
    if (!utf8.empty() && utf8[0] == '.') return "begins with a dot";
    if (utf8.size() > 255) return "is longer than 255 bytes";
    return nullptr;
}

std::vector<LongSlot> make_long_slots(const std::u16string& name, uint8_t sum) {
    const size_t count = long_slots_for(name.size());
    std::vector<LongSlot> slots(count);
    // Slot 1 holds the first 13 units and lies last, right before the short entry.
    for (size_t slot = 0; slot < count; ++slot) {
        LongSlot& s = slots[count - 1 - slot];
        s.fill(0);
        s[entry_field::LONG_ORDER] =
            static_cast<uint8_t>((slot + 1) | (slot + 1 == count ? LAST_SLOT : 0));
        s[entry_field::ATTRIBUTES] = LONG_SLOT_ATTRIBUTES;
        s[entry_field::LONG_SUM] = sum;
        for (size_t k = 0; k < 13; ++k) {
            size_t at = slot * 13 + k;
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

bool read_long_slots(const uint8_t* const* before, size_t count, uint8_t sum, std::u16string* name,
                     size_t* used) {
    name->clear();
    for (size_t i = 0; i < count && i < long_slots_for(MAX_LONG_NAME_UNITS); ++i) {
        const uint8_t* s = before[i];
        const uint8_t order = s[entry_field::LONG_ORDER];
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
            return !name->empty() && name->size() <= MAX_LONG_NAME_UNITS;
        }
        if (name->size() != (i + 1) * 13) return false;
    }
    return false;
}

std::string name_with_case(const std::string& name83, uint8_t case_bits) {
    std::string out = name83;
    size_t dot = out.find('.');
    for (size_t i = 0; i < out.size(); ++i) {
        bool in_base = dot == std::string::npos || i < dot;
        uint8_t bit = in_base ? CASE_LOWER_BASE : CASE_LOWER_EXT;
        if ((case_bits & bit) && out[i] >= 'A' && out[i] <= 'Z')
            out[i] = static_cast<char>(out[i] + 32);
    }
    return out;
}

bool case_bits_for(const std::string& name, std::string* name83, uint8_t* case_bits) {
    std::string upper = ascii_upper(name);
    std::string base, ext;
    if (!is_83_name(upper) || !split_83(name, &base, &ext)) return false;
    if ((has_lower(base) && !all_lower(base)) || (has_lower(ext) && !all_lower(ext))) return false;
    *name83 = upper;
    *case_bits = static_cast<uint8_t>((all_lower(base) ? CASE_LOWER_BASE : 0) |
                                      (all_lower(ext) ? CASE_LOWER_EXT : 0));
    return true;
}

namespace {

// A code point upper-cased as long-name systems compare names: by the C library's wide
// upper-casing in one UTF-8 locale for the run; without one (no C.UTF-8 on the host), ASCII
// letters alone.
wint_t name_upper(char32_t c) {
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const wint_t p = static_cast<wint_t>(c);
    if (utf8) return ::towupper_l(p, utf8);
    return p < 128 ? static_cast<wint_t>(ascii_upper(static_cast<char>(p))) : p;
}

} // namespace

bool same_long_name(const std::string& a, const std::string& b) {
    // Names that are no UTF-8 compare as bytes.
    std::u32string x, y;
    if (!decode_utf8(a, &x) || !decode_utf8(b, &y)) return a == b;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (name_upper(x[i]) != name_upper(y[i])) return false;
    return true;
}

std::string long_name_key(const std::string& name) {
    std::u32string units;
    // 0xFF begins no UTF-8 sequence: a name that is no UTF-8 keys only itself.
    if (!decode_utf8(name, &units)) return '\xff' + name;
    std::string key;
    for (char32_t c : units)
        encode_utf8(static_cast<char32_t>(name_upper(c)), &key);
    return key;
}
