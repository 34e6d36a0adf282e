// 8.3 names and the one ASCII upper-casing.
#include "platform/disk/dos_name.h"

#include <cstring>

// Converts 8.3 names between strings such as "READ.ME" and blank-padded fields of 8 and 3
// characters. Validation and name_key_of both cut the string with split_83, while lay_out_name
// fills the fields for names and patterns alike, so matches_pattern can compare them position by
// position. Validation accepts upper-case letters only, so file_name_of upper-cases its text
// first.
void ascii_upper_in_place(char* text) {
    for (; *text != '\0'; ++text)
        *text = ascii_upper(*text);
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        c = ascii_upper(c);
    return text;
}

bool is_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the terminating zero, so without the first test a zero byte would pass.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool split_83(const std::string& name, std::string* base, std::string* ext) {
    // The first dot divides: "A.B.C" gives the extension "B.C", which passes the length test here
    // and fails in is_83_name, where a dot is no name character.
    size_t dot = name.find('.');
    *base = name.substr(0, dot);
    *ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return !base->empty() && base->size() <= 8 && ext->size() <= 3;
}

bool is_83_name(const std::string& name) {
    std::string base, ext;
    if (!split_83(name, &base, &ext)) return false;
    if (name.find('.') != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (!is_name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

bool file_name_of(const std::string& piece, std::string* name) {
    std::string upper = ascii_upper(piece);
    // Drops a final dot only when it is the sole one: "README." becomes "README", "A.B." is
    // refused.
    if (!upper.empty() && upper.back() == '.' && upper.find('.') == upper.size() - 1)
        upper.pop_back();
    if (!is_83_name(upper)) return false;
    *name = upper;
    return true;
}

const char* lay_out_name(const char* text, char name[8], char ext[3]) {
    std::memset(name, ' ', 8);
    std::memset(ext, ' ', 3);
    auto field = [&text](char* out, int width) {
        int n = 0;
        for (;; ++text) {
            unsigned char c = static_cast<unsigned char>(ascii_upper(*text));
            if (c == '*') {
                for (; n < width; ++n)
                    out[n] = '?';
            } else if (c == '?' || is_name_char(c)) {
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

bool matches_pattern(const std::string& name, const char pattern_name[8],
                     const char pattern_ext[3]) {
    char n[8], e[3];
    lay_out_name(name.c_str(), n, e);
    // A '?' also matches the padding, so "A?" matches "A".
    for (int i = 0; i < 8; ++i)
        if (pattern_name[i] != '?' && pattern_name[i] != n[i]) return false;
    for (int i = 0; i < 3; ++i)
        if (pattern_ext[i] != '?' && pattern_ext[i] != e[i]) return false;
    return true;
}

// Copies the case as given; on failure the key is left all blanks.
bool name_key_of(const std::string& name, char key[11]) {
    std::memset(key, ' ', 11);
    std::string base, ext;
    if (!split_83(name, &base, &ext)) return false;
    std::memcpy(key, base.data(), base.size());
    std::memcpy(key + 8, ext.data(), ext.size());
    return true;
}

std::string name_of_key(const char key[11]) {
    std::string base(key, 8), ext(key + 8, 3);
    // For an all-blank field npos + 1 wraps to 0 and everything is erased.
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    return ext.empty() ? base : base + "." + ext;
}
