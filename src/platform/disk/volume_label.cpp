// Volume labels for the images a run makes: the number of a medium put into the label's text, and
// the check that every label the series can reach is one the old label service would take.
#include "platform/disk/volume_label.h"

#include "platform/disk/number_pattern.h"
#include "platform/names/code_page.h"

namespace {

constexpr size_t LABEL_LENGTH = 11;

// The page that the names of the images a run makes are in.
const CodePage& made_page() {
    return CodePage::run();
}

constexpr const char* LABEL_CHARACTERS =
    "a label holds the characters of 8.3 names and the space only";

// TEXT (UTF-8) with its conversion given NUMBER, in the page's bytes, upper-cased; false with the
// reason when TEXT holds a directive that is not %d, %0Nd or %%, or more than one conversion, or
// a character that the page does not hold. Letters beyond ASCII stand only in the page that the
// run chose.
bool format(const std::string& text, int number, std::string* out, std::string* error) {
    std::string bytes, bad;
    if (!CodePage::chosen()) {
        bytes = text;
        for (char c : text)
            if (static_cast<unsigned char>(c) >= 0x80) {
                *error = LABEL_CHARACTERS;
                return false;
            }
    } else if (!made_page().from_utf8(text, &bytes, &bad)) {
        *error =
            "'" + bad + "' is no character of code page " + std::to_string(made_page().number());
        return false;
    }
    NumberPattern pattern;
    if (!parse_number_pattern(bytes, "label", &pattern, error)) return false;
    *out = made_page().upper(number_pattern_text(pattern, number));
    return true;
}

} // namespace

bool volume_label_check(const std::string& text, int largest, std::string* error) {
    std::string label;
    if (!format(text, largest, &label, error)) return false;
    if (label.empty() || label.size() > LABEL_LENGTH) {
        *error = "'" + made_page().to_utf8(label) + "': a label has 1 to 11 characters";
        return false;
    }
    if (label[0] == ' ') {
        *error = "a label does not begin with a space";
        return false;
    }
    const CodePage& page = made_page();
    for (size_t i = 0; i < label.size(); i = page.next(label, i))
        if (label[i] != ' ' && !page.is_name_char(static_cast<unsigned char>(label[i]))) {
            *error = LABEL_CHARACTERS;
            return false;
        }
    return true;
}

std::string volume_label_of(const std::string& text, int number) {
    std::string label, error;
    return format(text, number, &label, &error) ? label : "";
}
