// 8.3 names, their layout in a directory entry and pattern matching, in a code page.
#include "platform/names/dos_name.h"

#include <cstring>

namespace {

// The first byte of an entry's name as it stands for its character: 0x05 for 0xE5.
unsigned char entry_byte(const uint8_t* raw, int i) {
    // In a FAT directory 0xE5 as the first byte marks a deleted entry, so a name that begins with
    // that character is stored with 0x05. Later bytes need no such exchange.
    return i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i];
}

} // namespace

// Checks lengths only, and fills BASE and EXT even when it returns false. The first dot splits, so
// "NAME." passes with an empty extension, which is_83_name refuses.
bool split_83(const CodePage& page, const std::string& name, std::string* base, std::string* ext) {
    size_t dot = page.find(name, '.');
    *base = name.substr(0, dot);
    *ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return !base->empty() && base->size() <= 8 && ext->size() <= 3;
}

// Asked of every name that a folder lists and of every piece of every path: no copies made.
bool is_83_name(const CodePage& page, const std::string& name) {
    const size_t dot = page.find(name, '.');
    const size_t base = dot == std::string::npos ? name.size() : dot;
    if (base == 0 || base > 8) return false;
    // For "README.TXT" the extension has 10 - 6 - 1 = 3 bytes.
    if (dot != std::string::npos && (dot + 1 == name.size() || name.size() - dot - 1 > 3))
        return false;
    // The page steps over a second byte here as find did, so the dot is met where it stands.
    for (size_t i = 0; i < name.size(); i = page.next(name, i))
        if (i != dot && !page.is_name_char(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool file_name_of(const CodePage& page, const std::string& piece, std::string* name) {
    std::string upper = page.upper_ascii(piece);
    // One closing dot is dropped, so "NAME." becomes "NAME", but "NAME.." keeps both and fails
    // below. Testing ends_with first keeps an empty piece from pop_back.
    if (page.ends_with(upper, '.') && page.find(upper, '.') == upper.size() - 1) upper.pop_back();
    if (!is_83_name(page, upper)) return false;
    *name = upper;
    return true;
}

// Returns where the reading stopped, so the caller can see what follows the name. The fields are
// padded with blanks and have no terminator.
const char* lay_out_name(const CodePage& page, const char* text, char name[8], char ext[3]) {
    std::memset(name, ' ', 8);
    std::memset(ext, ' ', 3);
    auto field = [&page, &text](char* out, int width) {
        int n = 0;
        // The reading goes on when the field is full and drops the surplus: "LONGFILENAME.TXT"
        // gives "LONGFILE" and "TXT".
        for (;; text = page.next(text)) {
            char ascii = *text;
            page.upper_ascii_in_place(&ascii, 1);
            unsigned char c = static_cast<unsigned char>(ascii);
            if (page.is_lead(c) && text[1] != '\0') {
                // A character of two bytes takes two positions, or none when one is left.
                if (!page.is_name_char(c)) return;
                if (n + 2 <= width) {
                    out[n++] = text[0];
                    out[n++] = text[1];
                }
            } else if (c == '*') {
                for (; n < width; ++n)
                    out[n] = '?';
            } else if (c == '?' || page.is_name_char(c)) {
                if (n < width) out[n++] = static_cast<char>(c);
            } else {
                return;
            }
        }
    };
    field(name, 8);
    if (*text == '.') {
        ++text;
        field(ext, 3);
    }
    return text;
}

// The pattern must already be laid out as lay_out_name does it. A '?' matches a padding blank too,
// so "A?" matches "A".
bool matches_pattern(const CodePage& page, const std::string& name, const char pattern_name[8],
                     const char pattern_ext[3]) {
    char n[8], e[3], pn[8], pe[3];
    lay_out_name(page, name.c_str(), n, e);
    std::memcpy(pn, pattern_name, 8);
    std::memcpy(pe, pattern_ext, 3);
    // Both sides are folded by the page, on copies, since lay_out_name raises only ASCII letters.
    for (char* field : {n, pn})
        page.upper_in_place(field, 8);
    for (char* field : {e, pe})
        page.upper_in_place(field, 3);
    for (int i = 0; i < 8; ++i)
        if (pn[i] != '?' && pn[i] != n[i]) return false;
    for (int i = 0; i < 3; ++i)
        if (pe[i] != '?' && pe[i] != e[i]) return false;
    return true;
}

bool name_key_of(const CodePage& page, const std::string& name, char key[11]) {
    std::memset(key, ' ', 11);
    std::string base, ext;
    if (!split_83(page, name, &base, &ext)) return false;
    // split_83 has limited the sizes to 8 and 3, so the copies fit; "A.TXT" becomes "A", seven
    // blanks and "TXT".
    std::memcpy(key, base.data(), base.size());
    std::memcpy(key + 8, ext.data(), ext.size());
    return true;
}

std::string name_of_key(const char key[11]) {
    std::string base(key, 8), ext(key + 8, 3);
    // For a field of blanks only, npos + 1 wraps to 0 and the whole field is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}

bool folded_key_of(const CodePage& page, const std::string& name, char key[11]) {
    if (!name_key_of(page, name, key)) return false;
    // Folded as two fields, so a lead byte at the end of the base cannot take the extension's
    // first byte for its second.
    page.upper_in_place(key, 8);
    page.upper_in_place(key + 8, 3);
    return true;
}

bool entry_name_of(const CodePage& page, const std::string& name, uint8_t raw[11]) {
    char key[11];
    if (!name_key_of(page, name, key)) return false;
    std::memcpy(raw, key, 11);
    // entry_byte undoes this when the entry is read.
    if (raw[0] == 0xE5) raw[0] = 0x05;
    return true;
}

// Gives the same form as folded_key_of, so an entry and a name can be compared byte by byte.
void key_of_entry(const CodePage& page, const uint8_t* raw, char key[11]) {
    for (int i = 0; i < 11; ++i)
        key[i] = static_cast<char>(entry_byte(raw, i));
    page.upper_in_place(key, 8);
    page.upper_in_place(key + 8, 3);
}

std::string name_of_entry(const CodePage& page, const uint8_t* raw) {
    char bytes[11];
    for (int i = 0; i < 11; ++i)
        bytes[i] = static_cast<char>(entry_byte(raw, i));
    // Only ASCII letters are raised, so the name keeps its other characters as the entry holds
    // them.
    page.upper_ascii_in_place(bytes, 8);
    page.upper_ascii_in_place(bytes + 8, 3);
    return name_of_key(bytes);
}
