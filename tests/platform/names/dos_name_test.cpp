// The 8.3 rules of the standard code page: upper-casing, which names are 8.3 names, the layout
// of a name or pattern in an entry's 8 + 3 positions and its 11 bytes, and the separator scans.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/names/code_page.h"
#include "platform/names/dos_name.h"

namespace {

const CodePage& page = CodePage::standard();

} // namespace

TEST(CodePage, TheStandardPageIs437AndNoOtherIsKnown) {
    EXPECT_EQ(page.number(), 437);
    EXPECT_EQ(CodePage::find(437), &page);
    EXPECT_EQ(CodePage::find(850), nullptr);
}

TEST(CodePage, OnlyLettersAToZChangeCase) {
    EXPECT_EQ(page.upper("readme.txt~1"), "README.TXT~1");
    // Accented letters above 127 stay as they are: an 8.3 name never holds one.
    EXPECT_EQ(page.upper("caf\x82 \x84"), "CAF\x82 \x84");
    char text[] = "a:\\sub\\z{}";
    page.upper_in_place(text);
    EXPECT_STREQ(text, "A:\\SUB\\Z{}");
    EXPECT_EQ(page.lower('Q'), 'q');
    EXPECT_EQ(page.lower('@'), '@');
}

TEST(CodePage, SeparatorsAreFoundAsCharacters) {
    EXPECT_STREQ(page.find_last("\\SUB\\FILE.TXT", '\\'), "\\FILE.TXT");
    EXPECT_EQ(page.find_last("FILE.TXT", '\\'), nullptr);
    EXPECT_TRUE(page.ends_with("B:\\SUB\\", '\\'));
    EXPECT_FALSE(page.ends_with("B:\\SUB", '\\'));
    EXPECT_FALSE(page.ends_with("", '\\'));
    EXPECT_EQ(page.find("A.B.C", '.', 2), 3u);
}

TEST(DosName, WhichTextsAre83Names) {
    struct Case {
        const char* text;
        bool name;
    };
    const Case cases[] = {
        {"README.TXT", true},  {"A", true},        {"ABCDEFGH.XYZ", true},
        {"A.B", true},         {"!#$%&'()", true}, {"-@^_`{}~.~", true},
        {"", false},           {".TXT", false},    {"ABCDEFGHI", false},
        {"A.BCDE", false},     {"A.", false},      {"A.B.C", false},
        {"readme.txt", false}, {"A B", false},     {"A*B", false},
        {"A?", false},         {"A+B", false},     {"CAF\x82", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_83_name(page, c.text), c.name) << c.text;
}

TEST(DosName, APathPieceNamesItsUpperCase83Name) {
    struct Case {
        const char* piece;
        const char* name; // nullptr: no 8.3 name
    };
    const Case cases[] = {
        {"readme.txt", "README.TXT"}, {"notes.", "NOTES"},      {"Sub", "SUB"}, {"a.b.", nullptr},
        {"*.txt", nullptr},           {"toolongname", nullptr}, {".", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string name = "unchanged";
        EXPECT_EQ(file_name_of(page, c.piece, &name), c.name != nullptr) << c.piece;
        EXPECT_EQ(name, c.name ? c.name : "unchanged") << c.piece;
    }
}

TEST(DosName, NamesAndPatternsAreLaidOutInTheirEightAndThreePositions) {
    struct Case {
        const char* text;
        const char* laid_out; // 11 positions
        const char* rest;     // where the layout stopped
    };
    const Case cases[] = {
        {"readme.txt", "README  TXT", ""}, {"*.*", "???????????", ""},
        {"a*.t?", "A???????T? ", ""},      {"verylongname.text", "VERYLONGTEX", ""},
        {"ab*cd.x", "AB??????X  ", ""},    {"name", "NAME       ", ""},
        {"a b", "A          ", " b"},      {"a.b.c", "A       B  ", ".c"},
        {"f+g", "F          ", "+g"},
    };
    for (const Case& c : cases) {
        char name[8], ext[3];
        const char* end = lay_out_name(page, c.text, name, ext);
        EXPECT_EQ(std::string(name, 8) + std::string(ext, 3), c.laid_out) << c.text;
        EXPECT_STREQ(end, c.rest) << c.text;
    }
    char name[8], ext[3];
    lay_out_name(page, "r?ad*.t*", name, ext);
    EXPECT_TRUE(matches_pattern(page, "README.TXT", name, ext));
    EXPECT_TRUE(matches_pattern(page, "RXAD.T", name, ext));
    EXPECT_FALSE(matches_pattern(page, "README", name, ext));
    EXPECT_FALSE(matches_pattern(page, "ROAM.TXT", name, ext));
}

TEST(DosName, EntryBytesBothWaysWith0xE5WrittenAs0x05) {
    char key[11];
    ASSERT_TRUE(name_key_of(page, "A.B", key));
    EXPECT_EQ(std::string(key, 11), "A       B  ");
    EXPECT_EQ(name_of_key(key), "A.B");
    EXPECT_EQ(name_of_key("NOEXT      "), "NOEXT");
    EXPECT_FALSE(name_key_of(page, "NINECHARS", key));

    uint8_t raw[11];
    ASSERT_TRUE(entry_name_of(page, "\xE5X.Y", raw));
    EXPECT_EQ(raw[0], 0x05);
    key_of_entry(page, raw, key);
    EXPECT_EQ(std::string(key, 11), "\xE5X      Y  ");
    EXPECT_TRUE(entry_has_key(page, raw, key));

    // Letters of an entry compare without case: the lower-case flag byte is not looked at.
    std::memcpy(raw, "read    me ", 11);
    key_of_entry(page, raw, key);
    EXPECT_EQ(std::string(key, 11), "READ    ME ");
    EXPECT_TRUE(entry_has_key(page, raw, key));
    EXPECT_FALSE(entry_has_key(page, raw, "READ    MF "));
}

namespace {

// A page of two-byte characters whose first bytes are Shift-JIS's: 0x95 0x5C is one character,
// and so is 0x95 'a'.
const CodePage two_byte(932, "!#$%&'()-@^_`{}~", {{0x81, 0x9F}, {0xE0, 0xFC}});

} // namespace

TEST(TwoBytePage, ASecondByteIsNeverASeparatorNorUpperCased) {
    EXPECT_STREQ(two_byte.find_last("\\DIR\\\x95\\", '\\'), "\\\x95\\");
    EXPECT_EQ(two_byte.find_last("\x95\\", '\\'), nullptr);
    EXPECT_FALSE(two_byte.ends_with("B:\\DIR\\\x95\\", '\\'));
    EXPECT_TRUE(two_byte.ends_with("B:\\DIR\\\x95\\\\", '\\'));
    EXPECT_EQ(two_byte.find("\x95.A.B", '.'), 3u);
    EXPECT_EQ(two_byte.upper("a\x95\x61\x95"),
              "A\x95\x61\x95"); // a lead byte at the end alone
    char text[] = "\x95\x61.b";
    two_byte.upper_in_place(text);
    EXPECT_STREQ(text, "\x95\x61.B");
}

TEST(TwoBytePage, ACharacterOfTwoBytesTakesTwoPositionsOrNone) {
    struct Case {
        const char* text;
        bool name;
        const char* laid_out;
    };
    const Case cases[] = {
        {"\x95\\.TXT", true, "\x95\\      TXT"},
        {"\x95\x61\x95\\\x95\\\x95\\", true, "\x95\x61\x95\\\x95\\\x95\\   "},
        {"ABCDEFG\x95\\", false, "ABCDEFG    "}, // the ninth byte would be its second
        {"A.B\x95\\", true, "A       B\x95\\"},
        {"A.BC\x95\\", false, "A       BC "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_83_name(two_byte, c.text), c.name) << c.text;
        char name[8], ext[3];
        lay_out_name(two_byte, c.text, name, ext);
        EXPECT_EQ(std::string(name, 8) + std::string(ext, 3), c.laid_out) << c.text;
    }
    uint8_t raw[11];
    std::memcpy(raw, "\x95\x61\x42     TXT", 11);
    char key[11];
    key_of_entry(two_byte, raw, key);
    EXPECT_EQ(std::string(key, 11), "\x95\x61\x42     TXT");
    EXPECT_TRUE(entry_has_key(two_byte, raw, key));
    EXPECT_FALSE(entry_has_key(two_byte, raw, "\x95\x41\x42     TXT"));
}
