// The code pages that names are read and written in, and the scans that step over the second
// byte of a two-byte character.
#include "platform/names/code_page.h"

#include <cstring>
#include <iconv.h>

CodePage::CodePage(int number, const char* name_punctuation, std::initializer_list<LeadBytes> leads)
    : number_(number), two_byte_(leads.size() > 0) {
    for (int c = 0; c < 256; ++c) {
        upper_[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        lower_[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        bool name = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c != 0 && std::strchr(name_punctuation, c) != nullptr);
        kind_[c] = name ? NAME : 0;
    }
    for (const LeadBytes& range : leads)
        for (int c = range.first; c <= range.last; ++c)
            kind_[c] = NAME | LEAD;
}

const CodePage* CodePage::find(int number) {
    return number == 437 ? &standard() : nullptr;
}

const CodePage& CodePage::standard() {
    // Letters a to z alone have an upper case: the names of the old machine's own files never
    // held a character above 127, and a name that does is none that it could open.
    static const CodePage page437(437, "!#$%&'()-@^_`{}~");
    return page437;
}

void CodePage::upper_in_place(char* text) const {
    while (*text != '\0') {
        if (!is_lead(static_cast<unsigned char>(*text))) *text = upper(*text);
        text = const_cast<char*>(next(text));
    }
}

void CodePage::upper_in_place(char* text, size_t length) const {
    for (size_t i = 0; i < length; ++i) {
        if (is_lead(static_cast<unsigned char>(text[i])) && i + 1 < length)
            ++i;
        else
            text[i] = upper(text[i]);
    }
}

std::string CodePage::upper(std::string text) const {
    upper_in_place(&text[0], text.size());
    return text;
}

size_t CodePage::find(const std::string& text, char c, size_t from) const {
    if (!two_byte_) return text.find(c, from);
    for (size_t i = from; i < text.size(); i = next(text, i))
        if (text[i] == c) return i;
    return std::string::npos;
}

const char* CodePage::find_last(const char* text, char c) const {
    if (!two_byte_) return std::strrchr(text, c);
    const char* last = nullptr;
    for (const char* p = text; *p != '\0'; p = next(p))
        if (*p == c) last = p;
    return last;
}

bool CodePage::ends_with(const std::string& text, char c) const {
    if (text.empty()) return false;
    if (!two_byte_) return text.back() == c;
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i = next(text, i))
        last = i;
    return last == text.size() - 1 && text[last] == c;
}

const CodePage& CodePage::run() {
    return standard();
}

std::string CodePage::to_utf8(const char* bytes, size_t n) const {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP437");
    for (size_t i = 0; i < n; ++i) {
        char in = bytes[i];
        char buf[8];
        char* ip = &in;
        char* op = buf;
        size_t il = 1, ol = sizeof buf;
        if (cd != reinterpret_cast<iconv_t>(-1) &&
            iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
            out.append(buf, static_cast<size_t>(op - buf));
        else
            out += "\xEF\xBF\xBD";
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    return out;
}
