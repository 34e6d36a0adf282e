// The code page of a medium's names: which bytes are letters and what their other case is, which
// may stand in an 8.3 name, and which begin a character of two bytes, whose second byte is never
// read as a character of its own (a 0x5C there is no backslash). Every routine that upper-cases,
// compares, lays out or scans a name does it through one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

class CodePage {
  public:
    // The bytes from FIRST to LAST that begin a character of two bytes.
    struct LeadBytes {
        uint8_t first, last;
    };

    // The page of that number; nullptr for one the system does not have.
    static const CodePage* find(int number);
    // The page that a medium holds unless it is given another: 437.
    static const CodePage& standard();
    // The run's page: every medium and every argument is read in it.
    static const CodePage& run();

    // A page in which letters a to z alone have an upper case, an 8.3 name may hold letters,
    // digits, the characters of NAME_PUNCTUATION and the characters of two bytes, and those begin
    // with the bytes of LEADS.
    CodePage(int number, const char* name_punctuation, std::initializer_list<LeadBytes> leads = {});

    int number() const { return number_; }

    // Whether byte C begins a character of two bytes.
    bool is_lead(unsigned char c) const { return (kind_[c] & LEAD) != 0; }
    // Where the character after the one at P begins; a lead byte right before the end of the
    // text stands alone.
    const char* next(const char* p) const {
        return is_lead(static_cast<unsigned char>(*p)) && p[1] != '\0' ? p + 2 : p + 1;
    }
    size_t next(const std::string& text, size_t at) const {
        return is_lead(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? at + 2
                                                                                     : at + 1;
    }

    // A character of one byte in upper or lower case (a byte of a two-byte character is never
    // one to give).
    char upper(char c) const { return static_cast<char>(upper_[static_cast<unsigned char>(c)]); }
    char lower(char c) const { return static_cast<char>(lower_[static_cast<unsigned char>(c)]); }
    // TEXT with every character of one byte upper-cased; two-byte characters stay as they are.
    void upper_in_place(char* text) const;
    void upper_in_place(char* text, size_t length) const;
    std::string upper(std::string text) const;

    // Whether a character beginning with byte C may stand in an 8.3 name (upper case).
    bool is_name_char(unsigned char c) const { return (kind_[c] & NAME) != 0; }

    // Where the character C (one byte: '\\', '.', '+') stands in TEXT as a character of its own,
    // from FROM on, or npos; the last one in a text, or nullptr; whether it is the text's last.
    size_t find(const std::string& text, char c, size_t from = 0) const;
    const char* find_last(const char* text, char c) const;
    bool ends_with(const std::string& text, char c) const;

    // N bytes of a name in UTF-8: a two-byte character as one, a byte that the page does not map
    // (or a lead byte without its second) as U+FFFD.
    std::string to_utf8(const char* bytes, size_t n) const;

  private:
    enum : uint8_t { NAME = 1, LEAD = 2 };

    int number_;
    bool two_byte_ = false; // some byte begins a character of two
    uint8_t upper_[256];
    uint8_t lower_[256];
    uint8_t kind_[256];
};
