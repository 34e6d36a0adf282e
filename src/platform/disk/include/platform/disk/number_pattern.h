// Texts that number the media of a series: a series' path pattern and a volume label, each with
// one number conversion at most, %d or %0Nd, and %% for a percent sign; no other directive, so the
// only text the number can put in is its own digits.
#pragma once

#include <string>

struct NumberPattern {
    std::string head, tail; // the text around its conversion, %% read as %
    int width = 0;          // zero-padded to this many digits; 0 = as many as the number has
    bool numbered = false;  // it holds a conversion (else all of it is in head)
};

// Splits TEXT at its conversion; false with the reason ("a WHAT takes ...") when it holds another
// directive or more than one conversion.
bool parse_number_pattern(const std::string& text, const char* what, NumberPattern* out,
                          std::string* error);
// The pattern with NUMBER in place of its conversion.
std::string number_pattern_text(const NumberPattern& pattern, int number);
