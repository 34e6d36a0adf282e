// The code page of a medium's names: which bytes are letters and what their other case is, which
// may stand in an 8.3 name, and which begin a character of two bytes, whose second byte is never
// read as a character of its own (a 0x5C there is no backslash). Every routine that upper-cases,
// compares, lays out or scans a name does it through one, and names go to and from UTF-8 (host
// names, the lines the run writes) through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CodePage {
  public:
    // The page of that number, its tables built from the C library's iconv on first use; nullptr
    // for one the system does not have (see supported()).
    static const CodePage* find(int number);
    // The pages that find knows, as a line may list them: "437, 850, ..., 932".
    static std::string supported();
    // Page 437, the one that a run uses unless it chose another.
    static const CodePage& standard();

    // The run's page: every medium and every argument is read in it. select makes page NUMBER
    // the run's, chosen by the user (false when find does not know it).
    static const CodePage& run();
    static bool select(int number);
    static void unselect(); // back to 437, not chosen
    // Whether the run chose its page: names made from host names then keep the letters the page
    // holds; without a choice they keep ASCII alone, as names have always been made.
    static bool chosen();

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

    // A character of one byte in upper or lower case: the C library's wide-character case where
    // the page holds the result, else the character itself (a byte of a two-byte character is
    // never one to give).
    char upper(char c) const { return static_cast<char>(upper_[static_cast<unsigned char>(c)]); }
    char lower(char c) const { return static_cast<char>(lower_[static_cast<unsigned char>(c)]); }
    // TEXT with every character of one byte upper-cased; two-byte characters stay as they are.
    void upper_in_place(char* text) const;
    void upper_in_place(char* text, size_t length) const;
    std::string upper(std::string text) const;
    // TEXT with its ASCII letters a-z alone upper-cased (never a byte of a two-byte character):
    // a name read from a disk keeps the page's own letters in the case it has them in.
    void upper_ascii_in_place(char* text, size_t length) const;
    std::string upper_ascii(std::string text) const;

    // Whether a character beginning with byte C may stand in an 8.3 name (upper case): letters,
    // digits, ! # $ % & ' ( ) - @ ^ _ ` { } ~ and every character above 127.
    bool is_name_char(unsigned char c) const { return (kind_[c] & NAME) != 0; }

    // Where the character C (one byte: '\\', '.', '+') stands in TEXT as a character of its own,
    // from FROM on, or npos; the last one in a text, or nullptr; whether it is the text's last.
    size_t find(const std::string& text, char c, size_t from = 0) const;
    const char* find_last(const char* text, char c) const;
    bool ends_with(const std::string& text, char c) const;

    // N bytes of a name in UTF-8: a two-byte character as one, a byte that the page does not map
    // (or a lead byte without its second) as U+FFFD.
    std::string to_utf8(const char* bytes, size_t n) const;
    std::string to_utf8(const std::string& bytes) const {
        return to_utf8(bytes.data(), bytes.size());
    }
    // UTF8 in the page's bytes, as they are (no case changed); false when it is no UTF-8 or holds
    // a character that the page does not, and then *BAD_CHAR is that character (UTF-8).
    bool from_utf8(const std::string& utf8, std::string* bytes, std::string* bad_char) const;
    // UTF8 in the page's bytes a character at a time: one that the page holds (or whose capital
    // alone it holds, as that capital), ASCII alone unless BEYOND_ASCII; each other character,
    // and each byte that is no UTF-8, as STAND_IN. *FIRST_LOST gets the first of those ("" when
    // none): the character in UTF-8, or the byte.
    std::string bytes_of(const std::string& utf8, char stand_in, bool beyond_ascii,
                         std::string* first_lost) const;
    // The bytes of the one character C appended to *BYTES; false when the page does not hold it.
    bool append_char(char32_t c, std::string* bytes) const;

    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

  private:
    enum : uint8_t { NAME = 1, LEAD = 2 };

    CodePage(int number, const char* iconv_name);

    int number_;
    bool two_byte_ = false;   // some byte begins a character of two
    bool from_iconv_ = false; // the tables are iconv's (else ASCII alone)
    uint8_t upper_[256];
    uint8_t lower_[256];
    uint8_t kind_[256];
    char32_t single_[256];                         // 0: no character of one byte
    std::vector<char32_t> double_;                 // lead << 8 | second; 0: none
    std::unordered_map<char32_t, uint16_t> bytes_; // a character's byte, or lead << 8 | second
};
