// The checks that a name from outside passes before it is written as a long name or names a
// host file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/names/name_faults.h"

TEST(NameFaults, OfNamesWrittenAndRead) {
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

TEST(NameFaults, ANameIsPrintedAsText) {
    EXPECT_EQ(printable_name("caf\xC3\xA9\tx\x7F"), "caf\xC3\xA9?x?");
    EXPECT_EQ(printable_name("caf\xE9.txt"), "caf?.txt"); // no UTF-8: no byte above 127
}
