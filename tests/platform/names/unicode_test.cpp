// Names in Unicode: UTF-8 and UTF-16 both ways, and long names compared without case.
#include <gtest/gtest.h>

#include <string>

#include "platform/names/unicode.h"

TEST(Unicode, Utf8IsTakenOnlyWhenValid) {
    std::u16string units;
    ASSERT_TRUE(utf8_to_utf16("caf\xC3\xA9 \xF0\x9F\x98\x80", &units));
    EXPECT_EQ(units, (std::u16string{u'c', u'a', u'f', 0xE9, u' ', 0xD83D, 0xDE00}));
    std::string back;
    ASSERT_TRUE(utf16_to_utf8(units, &back));
    EXPECT_EQ(back, "caf\xC3\xA9 \xF0\x9F\x98\x80");
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xFF", "a\x80"})
        EXPECT_FALSE(utf8_to_utf16(bad, &units)) << bad;
    // An unpaired surrogate, as a damaged or foreign image may hold, has no UTF-8 form.
    EXPECT_FALSE(utf16_to_utf8(std::u16string{u'a', 0xD800}, &back));
    EXPECT_FALSE(utf16_to_utf8(std::u16string{0xDC00, u'a'}, &back));
}

// The key of a name is what the comparison sees: equal keys exactly for one long name.
TEST(Unicode, LongNamesCompareWithoutCaseBeyondAscii) {
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"Quarterly Report.docx", "QUARTERLY report.DOCX", true},
        {"caf\xC3\xA9.txt", "CAF\xC3\x89.TXT", true},
        {"report 2024.txt", "report-2024.txt", false},
        {"a", "ab", false},
        {"bad\xFF.txt", "bad\xFF.txt", true}, // no UTF-8: the bytes themselves
        {"bad\xFF.txt", "BAD\xFF.TXT", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_long_name(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(long_name_key(c.a) == long_name_key(c.b), c.same) << c.a << " " << c.b;
    }
}
