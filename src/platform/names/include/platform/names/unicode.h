// Names in Unicode: UTF-8 (host names, and long names as the system passes them on) to and from
// UTF-16 (long names on an image), and long names compared without case.
#pragma once

#include <string>

// UTF8 in UTF-16; false when it is no valid UTF-8 (overlong forms and encoded surrogates
// included).
bool utf8_to_utf16(const std::string& utf8, std::u16string* utf16);
// UTF16 in UTF-8; false when it holds an unpaired surrogate.
bool utf16_to_utf8(const std::u16string& utf16, std::string* utf8);

// Whether two UTF-8 names are one long name, compared without case as long-name systems do: by
// the C library's wide upper-casing in a UTF-8 locale.
bool same_long_name(const std::string& a, const std::string& b);
// What NAME is as same_long_name compares it: two names are one long name exactly when their
// keys are equal.
std::string long_name_key(const std::string& name);

// The code points of UTF8; false when it is no valid UTF-8.
bool decode_utf8(const std::string& utf8, std::u32string* points);
// Code point C in UTF-8, appended to *OUT.
void encode_utf8(char32_t c, std::string* out);
// A code point in upper or lower case by the C library's wide-character case in the C.UTF-8
// locale (made once, whatever LANG says); ASCII letters alone where the host has no such locale.
char32_t unicode_upper(char32_t c);
char32_t unicode_lower(char32_t c);
