// The pure parts of VFAT long names: UTF-8 and UTF-16, the checks on names written and read, the
// slots made and read back, and the case bits of short entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disk/fat_long_name.h"

TEST(LongNameText, Utf8IsTakenOnlyWhenValid) {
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

TEST(LongNameText, FaultsOfNamesWrittenAndRead) {
    struct Case {
        std::string name;
        bool writable, host_safe;
    };
    const std::vector<Case> cases = {
        {"Quarterly Report 2024.docx", true, true},
        {"caf\xC3\xA9.txt", true, true},
        {std::string(255, 'n'), true, true},
        {std::string(256, 'n'), false, false}, // 256 bytes too
        {"not\xFFutf8", false, true},
        {"a:b", false, true},
        {"a*b", false, true},
        {"a|b", false, true},
        {"tab\tname", false, false},
        {"ends in space ", false, true},
        {"ends in dot.", false, true},
        {".hidden", true, false},
        {"..", false, false},
        {"a/b", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(long_name_fault(c.name) == nullptr, c.writable) << c.name;
        EXPECT_EQ(host_name_fault(c.name) == nullptr, c.host_safe) << c.name;
    }
    // 200 accented letters: 400 bytes, 200 units: a long name, but no host name.
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9";
    EXPECT_EQ(long_name_fault(accented), nullptr);
    EXPECT_NE(host_name_fault(accented), nullptr);
}

TEST(LongNameSlots, MadeAndReadBackWithTerminatorAndPadding) {
    for (size_t units : {1u, 12u, 13u, 14u, 26u, 255u}) {
        std::u16string name;
        for (size_t i = 0; i < units; ++i)
            name.push_back(static_cast<char16_t>(u'a' + i % 26));
        std::vector<LongSlot> slots = make_long_slots(name, 0x5A);
        ASSERT_EQ(slots.size(), long_slots_for(units)) << units;
        // The last slot comes first on disk, with the last-entry flag; slot 1 right before the
        // short entry.
        EXPECT_EQ(slots.front()[0], 0x40 | slots.size());
        EXPECT_EQ(slots.back()[0], slots.size() == 1 ? 0x41 : 1);
        for (const LongSlot& s : slots) {
            EXPECT_EQ(s[11], 0x0F);
            EXPECT_EQ(s[13], 0x5A);
            EXPECT_EQ(s[26] | s[27], 0); // no cluster
        }
        // The unit after the name is 0x0000 and the rest 0xFFFF; a full last slot has neither.
        const LongSlot& last = slots.front();
        size_t used = units - (slots.size() - 1) * 13;
        static const int unit_at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t k = used; k < 13; ++k) {
            int want = k == used ? 0x00 : 0xFF;
            EXPECT_EQ(last[unit_at[k]], want) << units << " unit " << k;
            EXPECT_EQ(last[unit_at[k] + 1], want) << units << " unit " << k;
        }
        std::vector<const uint8_t*> before;
        for (size_t i = slots.size(); i-- > 0;)
            before.push_back(slots[i].data());
        std::u16string read;
        size_t taken = 0;
        ASSERT_TRUE(read_long_slots(before.data(), before.size(), 0x5A, &read, &taken)) << units;
        EXPECT_EQ(read, name);
        EXPECT_EQ(taken, slots.size());
        // Another entry's check sum, or slots out of order, give no name.
        EXPECT_FALSE(read_long_slots(before.data(), before.size(), 0x5B, &read, &taken));
        if (before.size() > 1) {
            std::swap(before[0], before[1]);
            EXPECT_FALSE(read_long_slots(before.data(), before.size(), 0x5A, &read, &taken));
        }
    }
}

TEST(LongNameSlots, SlotsWithoutTheirLastOrDeletedGiveNoName) {
    std::vector<LongSlot> slots = make_long_slots(std::u16string(20, u'x'), 7);
    const uint8_t* slot1[] = {slots[1].data()};
    std::u16string read;
    size_t taken;
    EXPECT_FALSE(read_long_slots(slot1, 1, 7, &read, &taken)); // the last slot is missing
    slots[0][0] = 0xE5;
    const uint8_t* both[] = {slots[1].data(), slots[0].data()};
    EXPECT_FALSE(read_long_slots(both, 2, 7, &read, &taken));
}

TEST(LongNameCase, LowerCasePartsAreKeptByTheCaseBits) {
    struct Case {
        const char* name;
        bool kept;
        const char* name83;
        uint8_t bits;
    };
    const Case cases[] = {
        {"readme.txt", true, "README.TXT", 0x18},
        {"README.txt", true, "README.TXT", 0x10},
        {"readme.TXT", true, "README.TXT", 0x08},
        {"notes", true, "NOTES", 0x08},
        {"README.TXT", true, "README.TXT", 0x00},
        {"a1.b2", true, "A1.B2", 0x18},
        {"ReadMe.txt", false, "", 0},
        {"readme.Txt", false, "", 0},
        {"long name.txt", false, "", 0},
        {"a.b.c", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string name83;
        uint8_t bits = 0xFF;
        ASSERT_EQ(case_bits_for(c.name, &name83, &bits), c.kept) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(name83, c.name83) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(name_with_case(name83, bits), c.name);
    }
}

// The key of a name is what the comparison sees: equal keys exactly for one long name.
TEST(LongNameCase, NamesCompareWithoutCaseBeyondAscii) {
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
