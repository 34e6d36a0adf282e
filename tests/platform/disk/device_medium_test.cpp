// What a device must hold to be formatted as a blank diskette: the size or kind of a diskette
// drive, and a first 64 KiB that a new or low-level-formatted diskette has.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <vector>

#include "platform/disk/device_medium.h"

namespace {

constexpr size_t SPAN = 64 * 1024;
// Numbers that no device of the machine has, so that the kernel says nothing of them: their
// kind is only what the major number tells (7: a loop device).
const dev_t UNKNOWN = makedev(4000, 4000);
const dev_t LOOP = makedev(7, 1048000);

TEST(BlankMedium, OnlyADisketteOrALoopDeviceFilledWithOneBlankByte) {
    const std::vector<unsigned char> zeros(SPAN, 0x00), formatted(SPAN, 0xF6), other(SPAN, 0xE5);
    std::vector<unsigned char> table = zeros;
    table[510] = 0x55;
    table[511] = 0xAA; // a partition table, empty as it may be
    std::vector<unsigned char> late = zeros;
    late[SPAN - 1] = 1; // something near the end of the span
    struct Case {
        const char* what;
        dev_t rdev;
        uint64_t bytes;
        const std::vector<unsigned char>* first;
        bool blank;
    } cases[] = {
        {"1.44M of zeros", UNKNOWN, 1474560, &zeros, true},
        {"720K low-level formatted", UNKNOWN, 737280, &formatted, true},
        {"a loop device of any size", LOOP, 10 << 20, &zeros, true},
        {"another filler byte", UNKNOWN, 1474560, &other, false},
        {"a partition table", UNKNOWN, 1474560, &table, false},
        {"a byte at the span's end", UNKNOWN, 1474560, &late, false},
        {"a fixed disk of zeros", UNKNOWN, 10 << 20, &zeros, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.blank, blank_medium(c.rdev, c.bytes, c.first->data(), c.first->size()))
            << c.what;
    EXPECT_FALSE(blank_medium(UNKNOWN, 1474560, zeros.data(), 512)) << "a span read short";
}

} // namespace
