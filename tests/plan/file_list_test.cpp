// File lists: capacity and end slot, byte-wise sort order, removal closing the gap, release.
#include "plan/file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the list of file entries through adding, sorting, removing and releasing. names_of walks
// to the first null slot and ignores count, so a gap left by a removal would cut the compared
// names short.
std::vector<std::string> names_of(const FileList& list) {
    std::vector<std::string> names;
    for (int i = 0; list.entries[i] != nullptr; i++) {
        names.push_back(list.entries[i]->name);
    }
    return names;
}

TEST(FileList, HoldsAtMost200WithTheEndSlotAlwaysEmpty) {
    FileList list{};
    for (int i = 0; i < 201; i++) {
        add_file_entry(&list, ("F" + std::to_string(i)).c_str(), i);
    }
    // Of the 201 names added, the last one, F200, is dropped and the list stays usable.
    EXPECT_EQ(list.count, 200);
    EXPECT_EQ(list.entries[200], nullptr);
    EXPECT_STREQ(list.entries[199]->name, "F199");
    release_file_list(&list);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries[0], nullptr);
}

TEST(FileList, SortsByUnsignedBytesWithPrefixFirst) {
    FileList list{};
    for (const char* name : {"B.TXT", "\x82X", "A", "A.TXT", "A.T", "_"}) {
        add_file_entry(&list, name, 1);
    }
    sort_file_list(&list);
    // The byte 0x82 sorts after _ (0x5F) only when compared unsigned; as a signed char it would be
    // negative and come first.
    EXPECT_EQ(names_of(list),
              (std::vector<std::string>{"A", "A.T", "A.TXT", "B.TXT", "_", "\x82X"}));
    release_file_list(&list);
}

TEST(FileList, RemoveClosesTheGapAndKeepsTheEndSlotEmpty) {
    FileList list{};
    for (const char* name : {"A", "B", "C", "D"}) {
        add_file_entry(&list, name, 1);
    }
    remove_file_entry(&list, 1);
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "C", "D"}));
    // Index 2 now means D, since the first removal moved C and D down by one.
    remove_file_entry(&list, 2);
    remove_file_entry(&list, 7); // no such entry: nothing changes
    EXPECT_EQ(names_of(list), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[2], nullptr);
    release_file_list(&list);
}

} // namespace
