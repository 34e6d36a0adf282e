// Code page 437, the character set of the old screen and keyboard, and its UTF-8 form.
#pragma once

#include <string>

// The Unicode character of a code page 437 glyph (0 shows as a blank).
char16_t cp437_unicode(unsigned char ch);
// Appends the UTF-8 bytes of a character (U+FFFD for a value that is none).
void append_utf8(std::string* out, char32_t u);
