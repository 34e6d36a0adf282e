// The checks that a name from outside (a host folder, an image, the command line) must pass
// before it is written as a long name or names a host file.
#pragma once

#include <cstddef>
#include <string>

// The most UTF-16 units that a long name may hold.
constexpr size_t MAX_LONG_NAME_UNITS = 255;

// Why NAME cannot be written as a long name (not UTF-8, more than 255 UTF-16 units, a character
// that a long name may not hold: \ / : * ? " < > | or a control character, a trailing space or
// dot), or nullptr when it can.
const char* long_name_fault(const std::string& name);
// Why a long name read from an image (UTF-8, so free of unpaired surrogates) cannot name a host
// file: a '/', NUL or control character, "." or "..", a leading dot, more than 255 bytes; or
// nullptr.
const char* host_name_fault(const std::string& name);
// NAME as a line of text may show it: controls as '?', and every byte above 127 too in a name
// that is no UTF-8.
std::string printable_name(std::string name);
