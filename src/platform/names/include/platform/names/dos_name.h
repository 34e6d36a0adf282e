// 8.3 names in a code page: whole names and their two parts, the blank-padded layout of a
// directory entry and the 11 bytes of one, and pattern matching.
#pragma once

#include <cstdint>
#include <string>

#include "platform/names/code_page.h"

// NAME split at its first dot into the base and the extension; false when the base is empty or
// longer than 8, or the extension longer than 3.
bool split_83(const CodePage& page, const std::string& name, std::string* base, std::string* ext);
// An upper-case text that is a whole 8.3 name: 1 to 8 name characters, optionally a dot and 1
// to 3 extension characters.
bool is_83_name(const CodePage& page, const std::string& name);
// The 8.3 name that a path piece names, its ASCII letters upper-cased (the page's own stay as
// given: an argument comes upper-cased through the page, a name read from a disk keeps its
// bytes); a name ending in '.' names the file without extension. False for anything else,
// wildcards included.
bool file_name_of(const CodePage& page, const std::string& piece, std::string* name);

// Lays a name out in the 8 + 3 positions of a directory entry, blank padded: '*' fills the
// rest of its field with '?', characters past 8 or 3 are skipped, the name ends at '.', the
// whole at the first character that cannot be part of a file name. ASCII letters are
// upper-cased, the page's own kept. Returns that end.
const char* lay_out_name(const CodePage& page, const char* text, char name[8], char ext[3]);
// Whether a name matches a laid-out pattern, position by position ('?' matches anything), both
// upper-cased through the page.
bool matches_pattern(const CodePage& page, const std::string& name, const char pattern_name[8],
                     const char pattern_ext[3]);

// "NAME.EXT" in the 11 blank-padded bytes of an entry's name, and back; false when it does not
// fit.
bool name_key_of(const CodePage& page, const std::string& name, char key[11]);
std::string name_of_key(const char key[11]);
// NAME's key as it compares with an entry's (see key_of_entry): upper-cased through the page.
bool folded_key_of(const CodePage& page, const std::string& name, char key[11]);
// The 11 name bytes that an entry of NAME holds: its key, a first byte 0xE5 (which marks a
// deleted entry) written as 0x05.
bool entry_name_of(const CodePage& page, const std::string& name, uint8_t raw[11]);
// An entry's 11 name bytes as they compare: letters upper-cased (the lower-case flag byte is
// ignored), a leading 0x05 read as 0xE5.
void key_of_entry(const CodePage& page, const uint8_t* raw, char key[11]);
// An entry's 8.3 name as it is listed, shown and copied: its own bytes, a leading 0x05 read as
// 0xE5, ASCII letters upper-cased (as names were always read) and the page's own letters in the
// case they are stored in, so that a copy of it is named as it is.
std::string name_of_entry(const CodePage& page, const uint8_t* raw);
// Whether an entry's name bytes are KEY (as key_of_entry gives it); most entries differ in
// their first bytes, so it stops at the first that differs (and is inline: a look-up runs it on
// every entry of a directory).
inline bool entry_has_key(const CodePage& page, const uint8_t* raw, const char key[11]) {
    for (int i = 0; i < 11; ++i) {
        unsigned char c = i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i];
        if (page.is_lead(c) && i != 7 && i != 10) {
            if (static_cast<char>(c) != key[i] || static_cast<char>(raw[i + 1]) != key[i + 1])
                return false;
            ++i;
        } else if (page.upper(static_cast<char>(c)) != key[i]) {
            return false;
        }
    }
    return true;
}
