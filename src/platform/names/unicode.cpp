// UTF-8 and UTF-16 of names, and the comparison of long names without case.
#include "platform/names/unicode.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace {

bool is_high_surrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low_surrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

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

namespace {

// The one UTF-8 locale of the run, whatever LANG says; none without C.UTF-8 on the host.
locale_t utf8_locale() {
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

wint_t name_upper(char32_t c) {
    return static_cast<wint_t>(unicode_upper(c));
}

} // namespace

char32_t unicode_upper(char32_t c) {
    if (locale_t utf8 = utf8_locale()) return static_cast<char32_t>(::towupper_l(c, utf8));
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

char32_t unicode_lower(char32_t c) {
    if (locale_t utf8 = utf8_locale()) return static_cast<char32_t>(::towlower_l(c, utf8));
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool same_long_name(const std::string& a, const std::string& b) {
    // Letters below 128 have their one upper case in ASCII: names whose first characters are two
    // of them that differ are not one, whatever follows (most names of a folder part here).
    if (!a.empty() && !b.empty() && static_cast<unsigned char>(a[0]) < 128 &&
        static_cast<unsigned char>(b[0]) < 128 &&
        name_upper(static_cast<unsigned char>(a[0])) !=
            name_upper(static_cast<unsigned char>(b[0])))
        return false;
    // Names that are no UTF-8 compare as bytes.
    std::u32string x, y;
    if (!decode_utf8(a, &x) || !decode_utf8(b, &y)) return a == b;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (name_upper(x[i]) != name_upper(y[i])) return false;
    return true;
}

std::string long_name_key(const std::string& name) {
    // A name of ASCII alone, as most are, keys as itself with its letters in upper case: so C.UTF-8
    // has them.
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key = name;
        for (char& c : key)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return key;
    }
    std::u32string units;
    // 0xFF begins no UTF-8 sequence: a name that is no UTF-8 keys only itself.
    if (!decode_utf8(name, &units)) return '\xff' + name;
    std::string key;
    for (char32_t c : units)
        encode_utf8(static_cast<char32_t>(name_upper(c)), &key);
    return key;
}
