// Directory searches: patterns in the 8 + 3 positions, byte order of the results, what a search
// for normal files leaves out (hidden, system, too large), and searches left unfinished.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "host_tree.h"
#include "platform/disk.h"
#include "platform/stream.h"

namespace {

using Names = std::vector<std::string>;

} // namespace

// Each pattern goes through listing(), and the whole vector is compared, so a missing name, an
// extra one or a wrong order all fail. In the pattern A*X.TXT the star fills the rest of the eight
// name positions, so the X after it has no effect and the result is that of A*.TXT.
TEST_F(HostTree, SearchMatchesPatternsPositionByPosition) {
    for (const char* name :
         {"A.TXT", "ab.txt", "ABC.TXT", "A", "AB", "B.DOC", "README", "ABCDEFGH.TX"})
        file(std::string("a/") + name);
    // Shares its name with a file in the root: *.* on the root must list neither SUB nor a second
    // A.TXT, while a pattern with the path must find this one.
    file("a/SUB/A.TXT");
    mount(1, "a");
    mount(2, "b");
    struct Case {
        const char* pattern;
        Names names;
    } cases[] = {
        {"A:*.*", {"A", "A.TXT", "AB", "AB.TXT", "ABC.TXT", "ABCDEFGH.TX", "B.DOC", "README"}},
        {"A:*", {"A", "AB", "README"}}, // no extension
        {"A:*.", {"A", "AB", "README"}},
        {"A:A*", {"A", "AB"}},
        {"A:A?.TXT", {"A.TXT", "AB.TXT"}}, // '?' also matches a blank
        {"A:a?.txt", {"A.TXT", "AB.TXT"}},
        {"A:*.TXT", {"A.TXT", "AB.TXT", "ABC.TXT"}},
        {"A:*.T*", {"A.TXT", "AB.TXT", "ABC.TXT", "ABCDEFGH.TX"}},
        {"A:*.TX", {"ABCDEFGH.TX"}},
        {"A:?", {"A"}},
        {"A:A", {"A"}},
        {"A:ABCDEFGHIJ.TX", {"ABCDEFGH.TX"}}, // laid out as the name parse does
        {"A:A*X.TXT", {"A.TXT", "AB.TXT", "ABC.TXT"}},
        {"A:\\SUB\\*.*", {"A.TXT"}},
        {"A:\\SUB\\..\\A", {"A"}},
        {"A:", {}}, // an empty name part finds nothing
        {"A:\\", {}},
        {"A:\\SUB\\", {}},
        {"A:.TXT", {}},
        {"A:A B", {}},
        {"A:A/B", {}},
        {"A:A\x01", {}},
        {"A:\\NOSUCH\\*.*", {}},
        {"B:*.*", {}},
        {"D:*.*", {}},
        {"F:*.*", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(listing(c.pattern), c.names);
    }
}

TEST_F(HostTree, SearchReportsSizesInByteOrderAndReadsAfresh) {
    mount(1, "a");
    // Made out of order and partly in lower case, so the listing has to do both the sorting and
    // the upper-casing itself.
    file("a/b.txt", "bb");
    file("a/_X.TXT", "");
    file("a/Z", "zzz");
    file("a/A1.TXT", "1");
    // '_' is 0x5F and 'Z' is 0x5A, so _X.TXT comes last.
    EXPECT_EQ(listing("A:*.*"), (Names{"A1.TXT", "B.TXT", "Z", "_X.TXT"}));
    // Added after the directory has already been listed once; a new find_first must read the
    // directory again to see it.
    file("a/A.TXT", "12345");
    FindRecord r;
    ASSERT_EQ(find_first("A:*.*", &r, 0), 0);
    EXPECT_STREQ(r.name, "A.TXT"); // '.' sorts before '1'
    EXPECT_EQ(r.size, 5);
    ASSERT_EQ(find_next(&r), 0);
    EXPECT_STREQ(r.name, "A1.TXT");
    EXPECT_EQ(r.size, 1);
    // Uses up B.TXT, Z and _X.TXT; the loop ends on the first failure, so the call below it asks a
    // search that has already ended.
    while (find_next(&r) == 0) {
    }
    EXPECT_NE(find_next(&r), 0); // and stays finished
}

// One bit is enough to leave a file out: 0x26 holds 0x20, which alone is listed, together with 0x2
// and 0x4. An attribute that is no number counts as none.
TEST_F(HostTree, SearchForNormalFilesLeavesOutHiddenAndSystemFiles) {
    mount(1, "a");
    struct Case {
        const char* name;
        const char* attribute; // user.DOSATTRIB, nullptr for none
        bool listed;
    } cases[] = {
        {"PLAIN.TXT", nullptr, true}, {"ARCHIVE.TXT", "0x20", true}, {"RDONLY.TXT", "0x1", true},
        {"HIDDEN.TXT", "0x2", false}, {"SYSTEM.TXT", "0x4", false},  {"BOTH.TXT", "0x26", false},
        {"JUNK.TXT", "junk", true},
    };
    Names expected;
    for (const Case& c : cases) {
        file(std::string("a/") + c.name, "x");
        if (c.attribute && ::setxattr(host(std::string("a/") + c.name).c_str(), "user.DOSATTRIB",
                                      c.attribute, std::strlen(c.attribute), 0) != 0)
            GTEST_SKIP() << "the file system keeps no user extended attributes";
        if (c.listed) expected.push_back(c.name);
    }
    // The names were collected in table order, but a listing comes in byte order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing("A:*.*"), expected);
    Stream s = open_stream("A:\\HIDDEN.TXT", "rb"); // hidden from searches, not from opening
    EXPECT_TRUE(stream_is_open(&s));
    close_stream(&s);
}

TEST_F(HostTree, FilesBeyondSigned32BitSizesAreNotListed) {
    mount(1, "a");
    file("a/MAX.BIN");
    file("a/HUGE.BIN");
    ASSERT_EQ(::truncate(host("a/MAX.BIN").c_str(), INT32_MAX), 0); // sparse: no real space
    // Widened before the addition, since INT32_MAX + 1 would overflow in int.
    ASSERT_EQ(::truncate(host("a/HUGE.BIN").c_str(), int64_t{INT32_MAX} + 1), 0);
    FindRecord r;
    // HUGE.BIN sorts before MAX.BIN, so the search must step over it and not end there.
    ASSERT_EQ(find_first("A:*.BIN", &r, 0), 0);
    EXPECT_STREQ(r.name, "MAX.BIN");
    EXPECT_EQ(r.size, INT32_MAX);
    EXPECT_NE(find_next(&r), 0);
}

TEST_F(HostTree, UnfinishedSearchesNeverReachFreedState) {
    mount(1, "a");
    file("a/ONE.TXT");
    file("a/TWO.TXT");
    // Each search stops after its first match, with TWO.TXT still to come, so every record is left
    // unfinished.
    std::vector<FindRecord> records(100);
    for (FindRecord& r : records)
        ASSERT_EQ(find_first("A:*.*", &r, 0), 0);
    // The oldest were dropped along the way; asking them on is safe and finds nothing.
    EXPECT_NE(find_next(&records.front()), 0);
    ASSERT_EQ(find_next(&records.back()), 0);
    EXPECT_STREQ(records.back().name, "TWO.TXT");
    // A search that matches nothing must still leave its record in a state that find_next can
    // refuse.
    FindRecord failed;
    EXPECT_NE(find_first("A:*.DOC", &failed, 0), 0);
    EXPECT_NE(find_next(&failed), 0);
}

// A search of one extension among many long names makes the aliases of that extension alone:
// they are the ones that a search of every name shows, whatever the other extensions' names
// (an alias of their stem and number, an 8.3 name that takes a number, a case twin that lost
// its name).
TEST_F(HostTree, ASearchOfOneExtensionGivesTheAliasesOfAll) {
    for (const char* name :
         {"long name 1.dat", "long name 2.txt", "long name 3.dat", "LONGNA~2.DAT", "LONGNA~3.TXT",
          "long name 4.Dat", "readme.dat", "README.DAT", "long name 5", "long name 6.data"})
        file(std::string("a/") + name, name);
    mount(1, "a");
    std::vector<std::string> all = listing("A:*.*");
    const struct {
        const char* pattern;
        const char* ext;
    } searches[] = {{"A:*.DAT", ".DAT"}, {"A:*.TXT", ".TXT"}, {"A:*.D?T", ".DAT"}, {"A:*.", ""}};
    for (const auto& s : searches) {
        std::vector<std::string> expected;
        for (const std::string& name : all) {
            const size_t dot = name.find('.');
            if ((dot == std::string::npos ? "" : name.substr(dot)) == s.ext)
                expected.push_back(name);
        }
        EXPECT_EQ(listing(s.pattern), expected) << s.pattern;
        for (const std::string& name : expected)
            EXPECT_FALSE(read_all(("A:" + name).c_str()).empty()) << name;
    }
    EXPECT_EQ(read_all("A:LONGNA~1.DAT"), "long name 1.dat");
    EXPECT_EQ(read_all("A:LONGNA~3.DAT"), "long name 3.dat");
    EXPECT_EQ(read_all("A:LONGNA~4.DAT"), "long name 4.Dat");
    EXPECT_EQ(read_all("A:README~1.DAT"), "readme.dat");
}
