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

TEST(CodePage, TheStandardPageIs437AndTheOthersAreKnownByNumber) {
    EXPECT_EQ(page.number(), 437);
    EXPECT_EQ(CodePage::find(437), &page);
    for (int number : {850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869, 932})
        ASSERT_NE(CodePage::find(number), nullptr) << number;
    EXPECT_EQ(CodePage::find(850), CodePage::find(850));
    for (int number : {0, 437 + 1, 1252, 65001})
        EXPECT_EQ(CodePage::find(number), nullptr) << number;
    EXPECT_EQ(CodePage::supported(),
              "437, 850, 852, 855, 857, 858, 860, 861, 862, 863, 865, 866, 869, 932");
}

TEST(CodePage, LettersChangeCaseWhereThePageHoldsTheOtherCase) {
    EXPECT_EQ(page.upper("readme.txt~1"), "README.TXT~1");
    // e acute and a umlaut have their capitals in 437; y umlaut has none there and stays.
    EXPECT_EQ(page.upper("caf\x82 \x84\x98"), "CAF\x90 \x8E\x98");
    EXPECT_EQ(page.lower('\x90'), '\x82');
    // Cyrillic letters in 866: a small de (0xA4) is a capital de (0x84).
    const CodePage& cyrillic = *CodePage::find(866);
    EXPECT_EQ(cyrillic.upper("\xA4\xAE\xAA"), "\x84\x8E\x8A");
    EXPECT_EQ(CodePage::find(850)->upper("\x82"), "\x90");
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
        {"A?", false},         {"A+B", false},     {"A\x1F", false},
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

    // 0xE5 is a capital O tilde in 850 (in 437 a small sigma, whose capital is 0xE4).
    const CodePage& latin = *CodePage::find(850);
    uint8_t raw[11];
    ASSERT_TRUE(entry_name_of(latin, "\xE5X.Y", raw));
    EXPECT_EQ(raw[0], 0x05);
    key_of_entry(latin, raw, key);
    EXPECT_EQ(std::string(key, 11), "\xE5X      Y  ");
    EXPECT_TRUE(entry_has_key(latin, raw, key));
    key_of_entry(page, raw, key);
    EXPECT_EQ(std::string(key, 11), "\xE4X      Y  ");
    // It compares as its capital, but is listed with its own byte; so is a small é (0x82).
    EXPECT_EQ(name_of_entry(page, raw), "\xE5X.Y");
    EXPECT_TRUE(entry_has_key(page, raw, key));
    char pattern_name[8], pattern_ext[3];
    lay_out_name(page, "\xE4*.*", pattern_name, pattern_ext);
    EXPECT_TRUE(matches_pattern(page, name_of_entry(page, raw), pattern_name, pattern_ext));
    lay_out_name(page, "CAF\x82.TXT", pattern_name, pattern_ext);
    EXPECT_TRUE(matches_pattern(page, "CAF\x90.TXT", pattern_name, pattern_ext));

    // Letters of an entry compare without case: the lower-case flag byte is not looked at.
    std::memcpy(raw, "read    me ", 11);
    key_of_entry(page, raw, key);
    EXPECT_EQ(std::string(key, 11), "READ    ME ");
    EXPECT_EQ(name_of_entry(page, raw), "READ.ME");
    EXPECT_TRUE(entry_has_key(page, raw, key));
    EXPECT_FALSE(entry_has_key(page, raw, "READ    MF "));
}

namespace {

// Shift-JIS: 0x95 0x5C is one character, and so is 0x95 'a'.
const CodePage& two_byte = *CodePage::find(932);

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
    raw[2] = 'b';
    EXPECT_EQ(name_of_entry(two_byte, raw), "\x95\x61\x42.TXT");
    EXPECT_TRUE(entry_has_key(two_byte, raw, key));
    EXPECT_FALSE(entry_has_key(two_byte, raw, "\x95\x41\x42     TXT"));
}

// Names to and from UTF-8: the bytes are those of the C library's own tables for the page.
TEST(CodePage, NamesGoToAndFromUtf8InThePagesBytes) {
    const struct {
        int page;
        const char *utf8, *bytes;
    } cases[] = {
        {437, "CAF\xC3\x89.TXT", "CAF\x90.TXT"},
        {850, "CAF\xC3\x89.TXT", "CAF\x90.TXT"},
        {850,
         "\xC3\x9C"
         "BERSI~1.TXT",
         "\x9A"
         "BERSI~1.TXT"},
        {866, "\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2.TXT",
         "\x84\x8E\x8A\x93\x8C\x85\x8D\x92.TXT"},
        {932, "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.TXT", "\x83\x5C\x83\x74\x83\x67.TXT"},
        {932, "\xEF\xBD\xB1", "\xB1"}, // a half-width katakana is one byte
    };
    for (const auto& c : cases) {
        const CodePage& p = *CodePage::find(c.page);
        std::string bytes, bad = "unchanged";
        ASSERT_TRUE(p.from_utf8(c.utf8, &bytes, &bad)) << c.page << " " << c.utf8;
        EXPECT_EQ(bytes, c.bytes) << c.page << " " << c.utf8;
        EXPECT_EQ(bad, "unchanged");
        EXPECT_EQ(p.to_utf8(bytes), c.utf8) << c.page;
    }

    // The first character that the page does not hold is named.
    const struct {
        int page;
        const char *utf8, *bad;
    } refused[] = {
        {866, "caf\xC3\xA9\xD0\x94", "\xC3\xA9"},
        {437, "\xD0\x94.TXT", "\xD0\x94"},
        {850, "a\xE2\x82\xAC", "\xE2\x82\xAC"}, // the euro sign is in 858, not in 850
        {437, "ab\xFF", "\xFF"},                // no UTF-8
    };
    for (const auto& c : refused) {
        std::string bytes, bad;
        EXPECT_FALSE(CodePage::find(c.page)->from_utf8(c.utf8, &bytes, &bad)) << c.utf8;
        EXPECT_EQ(bad, c.bad) << c.utf8;
    }
    std::string bytes, bad;
    EXPECT_TRUE(CodePage::find(858)->from_utf8("\xE2\x82\xAC", &bytes, &bad));
    EXPECT_EQ(bytes, "\xD5");

    // What a page does not map stays visible, one U+FFFD a byte; so does a lead byte alone.
    EXPECT_EQ(two_byte.to_utf8("A\x80", 2), "A\xEF\xBF\xBD");
    EXPECT_EQ(two_byte.to_utf8("A\x83", 2), "A\xEF\xBF\xBD");
    EXPECT_EQ(two_byte.to_utf8("\x83\x5C\x5C", 3), "\xE3\x82\xBD\\");
}
