// Volume labels for the images a run makes: the number of a medium put into the label's text, and
// the check that every label the series can reach is one the old label service would take.
#include "platform/disk/volume_label.h"

#include "platform/disk/dos_name.h"

namespace {

constexpr size_t LABEL_LENGTH = 11;

// TEXT with its conversion given NUMBER; false with the reason when TEXT holds a directive that
// is not %d, %0Nd or %%, or more than one conversion.
bool format(const std::string& text, int number, std::string* out, std::string* error) {
    out->clear();
    bool converted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *out += '%';
            ++i;
            continue;
        }
        size_t width = 0, j = i + 1;
        if (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
            width = static_cast<size_t>(text[j + 1] - '0');
            j += 2;
        }
        if (j >= text.size() || text[j] != 'd') {
            *error = "a label takes %d or %0Nd (N from 1 to 9) and %% alone";
            return false;
        }
        if (converted) {
            *error = "a label takes one number conversion only";
            return false;
        }
        converted = true;
        std::string digits = std::to_string(number);
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        *out += digits;
        i = j;
    }
    *out = ascii_upper(*out);
    return true;
}

} // namespace

bool volume_label_check(const std::string& text, int largest, std::string* error) {
    std::string label;
    if (!format(text, largest, &label, error)) return false;
    if (label.empty() || label.size() > LABEL_LENGTH) {
        *error = "'" + label + "': a label has 1 to 11 characters";
        return false;
    }
    if (label[0] == ' ') {
        *error = "a label does not begin with a space";
        return false;
    }
    for (char c : label)
        if (c != ' ' && !is_name_char(static_cast<unsigned char>(c))) {
            *error = "a label holds the characters of 8.3 names and the space only";
            return false;
        }
    return true;
}

std::string volume_label_of(const std::string& text, int number) {
    std::string label, error;
    return format(text, number, &label, &error) ? label : "";
}
