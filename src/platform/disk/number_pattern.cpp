// The number conversion of a series' path pattern and of a volume label, parsed in one place.
#include "platform/disk/number_pattern.h"

// Splits a text at its one number conversion into the literal head and tail around it, each %%
// already reduced to %, so that number_pattern_text only has to join strings. On false, *out may
// hold a part of the text.
bool parse_number_pattern(const std::string& text, const char* what, NumberPattern* out,
                          std::string* error) {
    *out = NumberPattern{};
    std::string* part = &out->head;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        // Tested before the conversion, so %%d gives the literal text %d and no number.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        int width = 0;
        size_t j = i + 1;
        // %03d gives width 3 and leaves j on the d; %3d, %0d and %00d fail below.
        if (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
            width = text[j + 1] - '0';
            j += 2;
        }
        if (j >= text.size() || text[j] != 'd') {
            *error = std::string("a ") + what + " takes %d or %0Nd (N from 1 to 9) and %% alone";
            return false;
        }
        if (out->numbered) {
            *error = std::string("a ") + what + " takes one number conversion only";
            return false;
        }
        out->numbered = true;
        out->width = width;
        part = &out->tail;
        // Rests on the d, which the loop's ++i then steps past.
        i = j;
    }
    return true;
}

std::string number_pattern_text(const NumberPattern& pattern, int number) {
    if (!pattern.numbered) return pattern.head;
    std::string digits = std::to_string(number);
    // The width is a minimum: at 3, 7 becomes 007 and 1234 stays whole. The test also keeps the
    // unsigned subtraction from wrapping.
    if (digits.size() < static_cast<size_t>(pattern.width))
        digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(), '0');
    return pattern.head + digits + pattern.tail;
}
