// Entry times: what the fields of a FAT entry make of a host time and back, and the values of
// SOURCE_DATE_EPOCH that fix the time of the copy.
#include "platform/disk/file_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixed, so that the fields are in UTC whatever the machine's zone.
struct FixedTime : ::testing::Test {
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(set_fixed_copy_time("0", &error)) << error;
    }
    void TearDown() override { clear_fixed_copy_time(); }
};

TEST_F(FixedTime, FieldsHoldTwoSecondStepsWithinTheirYears) {
    struct Case {
        int64_t seconds;
        uint16_t time, date;
        int64_t back; // what the fields give again
    } cases[] = {
        {674475631, 10 << 11 | 20 << 5 | 15, 11 << 9 | 5 << 5 | 17,
         674475630},                           // 1991-05-17 10:20:31
        {315532800, 0, 1 << 5 | 1, 315532800}, // 1980-01-01, the first
        {315532799, 0, 1 << 5 | 1, 315532800}, // 1979: clamped
        {-86400, 0, 1 << 5 | 1, 315532800},
        {4354819199, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31, 4354819198}, // 2107's end
        {4354819200, 23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31, 4354819198}, // 2108
    };
    for (const Case& c : cases) {
        uint16_t time, date;
        fat_time_fields(c.seconds, &time, &date);
        EXPECT_EQ(time, c.time) << c.seconds;
        EXPECT_EQ(date, c.date) << c.seconds;
        int64_t back = 0;
        ASSERT_TRUE(fat_fields_time(time, date, &back)) << c.seconds;
        EXPECT_EQ(back, c.back) << c.seconds;
    }
}

TEST_F(FixedTime, FieldsThatHoldNoDateGiveNoTime) {
    int64_t seconds;
    EXPECT_FALSE(fat_fields_time(0, 0, &seconds));                 // never stamped
    EXPECT_FALSE(fat_fields_time(0, 13 << 5 | 1, &seconds));       // month 13
    EXPECT_FALSE(fat_fields_time(0, 1 << 5, &seconds));            // day 0
    EXPECT_FALSE(fat_fields_time(24 << 11, 1 << 5 | 1, &seconds)); // hour 24
    EXPECT_FALSE(fat_fields_time(30, 1 << 5 | 1, &seconds));       // second 60
}

TEST(CopyTime, OnlyDigitsUpToTheYear9999FixIt) {
    std::string error;
    EXPECT_TRUE(set_fixed_copy_time(nullptr, &error));
    EXPECT_FALSE(copy_time_is_fixed());
    for (const char* bad : {"", "-1", "+1", "1.5", " 1", "1 ", "1e9", "0x10", "253402300800",
                            "99999999999999999999999"}) {
        error.clear();
        EXPECT_FALSE(set_fixed_copy_time(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_FALSE(copy_time_is_fixed()) << bad;
    }
    EXPECT_TRUE(set_fixed_copy_time("253402300799", &error));
    EXPECT_EQ(copy_time(), INT64_C(253402300799));
    EXPECT_TRUE(set_fixed_copy_time("0007", &error));
    EXPECT_EQ(copy_time(), 7);
    clear_fixed_copy_time();
    EXPECT_FALSE(copy_time_is_fixed());
}

} // namespace
