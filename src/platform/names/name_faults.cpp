// What keeps a name from outside from being written as a long name or naming a host file.
#include "platform/names/name_faults.h"

#include <cstring>

#include "platform/names/unicode.h"

// Tests a name rule by rule and returns the first broken one as a phrase to follow the name, or
// nullptr when none is, while printable_name masks bytes instead of rejecting.
const char* long_name_fault(const std::string& name) {
    std::u16string units;
    if (name.empty()) return "is empty";
    if (!utf8_to_utf16(name, &units)) return "is not valid UTF-8";
    if (units.size() > MAX_LONG_NAME_UNITS) return "is longer than 255 UTF-16 units";
    // NUL must fail at c < 32, since strchr would match its own terminator; units from 128 up
    // become 'a', or U+013A would narrow to ':'.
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
    // Comes before the leading-dot test, which would also catch these two with a vaguer reason.
    if (utf8 == "." || utf8 == "..") return "is '.' or '..'";
    if (!utf8.empty() && utf8[0] == '.') return "begins with a dot";
    if (utf8.size() > 255) return "is longer than 255 bytes";
    return nullptr;
}

std::string printable_name(std::string name) {
    std::u16string units;
    const bool utf8 = utf8_to_utf16(name, &units);
    // Replaces byte for byte, so the length stays: C3 A9 is kept, a lone E9 becomes '?'.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127 ||
            (static_cast<unsigned char>(c) > 127 && !utf8))
            c = '?';
    return name;
}
