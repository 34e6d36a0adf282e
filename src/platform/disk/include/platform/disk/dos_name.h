// 8.3 names: what a name character is, whole names and their two parts, the blank-padded layout
// of a directory entry, pattern matching, and the one ASCII upper-casing of the system.
#pragma once

#include <string>

// Letters a to z become A to Z; every other byte stays as it is.
inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
void ascii_upper_in_place(char* text);
std::string ascii_upper(std::string text);

// A character that an 8.3 name may hold (upper case).
bool is_name_char(unsigned char c);
// NAME split at its first dot into the base and the extension; false when the base is empty or
// longer than 8, or the extension longer than 3.
bool split_83(const std::string& name, std::string* base, std::string* ext);
// An upper-case text that is a whole 8.3 name: 1 to 8 name characters, optionally a dot and 1
// to 3 extension characters.
bool is_83_name(const std::string& name);
// The 8.3 name that a path piece names, upper-cased; a name ending in '.' names the file
// without extension. False for anything else, wildcards included.
bool file_name_of(const std::string& piece, std::string* name);

// Lays a name out in the 8 + 3 positions of a directory entry, blank padded: '*' fills the
// rest of its field with '?', characters past 8 or 3 are skipped, the name ends at '.', the
// whole at the first character that cannot be part of a file name. Returns that end.
const char* lay_out_name(const char* text, char name[8], char ext[3]);
// Whether a name matches a laid-out pattern, position by position ('?' matches anything).
bool matches_pattern(const std::string& name, const char pattern_name[8],
                     const char pattern_ext[3]);

// "NAME.EXT" in the 11 blank-padded bytes of an entry's name, and back; false when it does not
// fit.
bool name_key_of(const std::string& name, char key[11]);
std::string name_of_key(const char key[11]);
