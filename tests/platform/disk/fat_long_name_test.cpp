// The pure parts of VFAT long names: the slots made and read back, and the case bits of short
// entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disk/fat_long_name.h"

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
        ASSERT_EQ(case_bits_for(CodePage::standard(), c.name, &name83, &bits), c.kept) << c.name;
        if (!c.kept) continue;
        EXPECT_EQ(name83, c.name83) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
        EXPECT_EQ(name_with_case(CodePage::standard(), name83, bits), c.name);
    }
}
