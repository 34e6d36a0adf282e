// How old paths reach host files: 8.3 visibility, aliases, case twins, paths with . and ..,
// confinement to the drive's root, kinds of host entries, read-only files, deletion, current
// directories, the same-file test and the name parse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host_tree.h"
#include "platform/disk.h"
#include "platform/drives.h"
#include "platform/stream.h"

namespace {

bool opens(const char* path, const char* mode = "rb") {
    Stream s = open_stream(path, mode);
    bool open = stream_is_open(&s);
    if (open) close_stream(&s);
    return open;
}

bool opens_found(const FindRecord& found) {
    std::string path = std::string("A:") + found.name;
    Stream s = open_found_stream(path.c_str(), &found.found);
    bool open = stream_is_open(&s);
    if (open) close_stream(&s);
    return open;
}

std::string current_dir(int drive) {
    char buffer[64];
    return get_current_directory(drive, buffer) == 0 ? buffer : "<failed>";
}

} // namespace

TEST_F(HostTree, HostNamesAreSeenInUpperCaseOrUnderTheirAliases) {
    for (const char* name :
         {"readme.txt", "LONGFILENAME.TXT", "has space.txt", "a.b.c", "caf\xc3\xa9.txt", ".profile",
          "ok~1.$$$", "ABCDEFGH.IJK", "abc.", "ext.long", "{x}", "a+b", "x[1]"})
        file("a/" + std::string(name), name);
    dir("a/long directory");
    dir("a/.dotdir");
    mount(1, "a");
    // A real name of the ~N form stays as it is; names that begin with a dot get no alias, and a
    // search for files shows no directory.
    EXPECT_EQ(listing("A:*.*"),
              (std::vector<std::string>{"ABCDEFGH.IJK", "ABC~1", "AB~1", "AB~1.C", "CAF~1.TXT",
                                        "EXT~1.LON", "HASSPA~1.TXT", "LONGFI~1.TXT", "OK~1.$$$",
                                        "README.TXT", "X1~1", "{X}"}));
    EXPECT_EQ(listing("A:*.TXT"), (std::vector<std::string>{"CAF~1.TXT", "HASSPA~1.TXT",
                                                            "LONGFI~1.TXT", "README.TXT"}));
    EXPECT_EQ(listing("A:AB~1"), std::vector<std::string>{"AB~1"});
    EXPECT_EQ(read_all("A:\\README.TXT"), "readme.txt");
    EXPECT_EQ(read_all("A:\\rEaDmE.tXt"), "readme.txt");
    EXPECT_EQ(read_all("A:\\longfi~1.txt"), "LONGFILENAME.TXT");
    EXPECT_EQ(read_all("A:\\AB~1"), "a+b");
    EXPECT_FALSE(opens("A:\\LONGFILE.TXT"));
    EXPECT_FALSE(opens("A:\\LONGFILENAME.TXT"));
    EXPECT_FALSE(opens("A:\\LONGDI~1"));
    EXPECT_EQ(change_directory("A:\\LONGDI~1"), 0); // a long-named directory under its alias
}

// Through an alias a read, a delete and the same-file test reach the long-named host file; a
// write never does: "w+b" and "ab" make the file of that literal 8.3 name, the long-named one
// keeps its bytes and takes the next alias. A visible name in another case is a real name.
TEST_F(HostTree, AnAliasIsReadAndDeletedButNeverWritten) {
    file("a/Quarterly Report 2024.docx", "report");
    file("a/my notes.txt", "notes");
    file("a/SUB/deep name.txt", "deep");
    file("a/notes.txt", "lower");
    mount(1, "a");
    EXPECT_EQ(read_all("A:\\SUB\\DEEPNA~1.TXT"), "deep");
    EXPECT_EQ(same_file("A:QUARTE~1.DOC", "A:\\quarte~1.doc"), 1);
    EXPECT_EQ(same_file("A:QUARTE~1.DOC", "A:MYNOTE~1.TXT"), 0);
    for (const char* mode : {"ab", "w+b"}) {
        SCOPED_TRACE(mode);
        Stream s = open_stream("A:MYNOTE~1.TXT", mode);
        ASSERT_TRUE(stream_is_open(&s));
        write_byte(&s, '+');
        EXPECT_EQ(close_stream(&s), 0);
        EXPECT_EQ(content("a/my notes.txt"), "notes");
        EXPECT_EQ(content("a/MYNOTE~1.TXT"), "+");
        ASSERT_EQ(::unlink(host("a/MYNOTE~1.TXT").c_str()), 0);
    }
    Stream s = open_stream("A:QUARTE~1.DOC", "w+b");
    ASSERT_TRUE(stream_is_open(&s));
    write_byte(&s, 'x');
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(content("a/Quarterly Report 2024.docx"), "report");
    EXPECT_EQ(content("a/QUARTE~1.DOC"), "x");
    EXPECT_EQ(read_all("A:QUARTE~2.DOC"), "report");
    s = open_stream("A:NOTES.TXT", "ab"); // the lower-case file is its real name
    ASSERT_TRUE(stream_is_open(&s));
    write_byte(&s, '+');
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(content("a/notes.txt"), "lower+");
    EXPECT_FALSE(exists("a/NOTES.TXT"));
    EXPECT_EQ(delete_file("A:MYNOTE~1.TXT"), 0);
    EXPECT_FALSE(exists("a/my notes.txt"));
    EXPECT_NE(delete_file("A:MYNOTE~1.TXT"), 0);
    EXPECT_EQ(listing("A:*.*"),
              (std::vector<std::string>{"NOTES.TXT", "QUARTE~1.DOC", "QUARTE~2.DOC"}));
}

// A look-up of an alias sees the directory as it is now: names made, removed and renamed from
// outside between look-ups move the aliases after them in byte order, and a link counts as what
// it leads to.
TEST_F(HostTree, AliasesFollowTheDirectoryAsItChanges) {
    mount(1, "a");
    file("a/report b.txt", "b");
    EXPECT_EQ(read_all("A:REPORT~1.TXT"), "b");
    file("a/report a.txt", "a"); // before it in byte order: takes ~1
    EXPECT_EQ(read_all("A:REPORT~1.TXT"), "a");
    EXPECT_EQ(read_all("A:REPORT~2.TXT"), "b");
    file("a/other name.txt", "o"); // another stem changes nothing
    EXPECT_EQ(read_all("A:REPORT~2.TXT"), "b");
    file("a/REPORT~1.TXT", "real"); // a real name is stepped over
    EXPECT_EQ(read_all("A:REPORT~1.TXT"), "real");
    EXPECT_EQ(read_all("A:REPORT~2.TXT"), "a");
    EXPECT_EQ(read_all("A:REPORT~3.TXT"), "b");
    ASSERT_EQ(::rename(host("a/report a.txt").c_str(), host("a/report c.txt").c_str()), 0);
    EXPECT_EQ(read_all("A:REPORT~2.TXT"), "b");
    EXPECT_EQ(read_all("A:REPORT~3.TXT"), "a");
    ASSERT_EQ(::unlink(host("a/REPORT~1.TXT").c_str()), 0);
    EXPECT_EQ(read_all("A:REPORT~1.TXT"), "b");
    // A link with a long name: a file while it leads to one inside the root, then nothing.
    file("a/TARGET.TXT", "t");
    ASSERT_EQ(::symlink("TARGET.TXT", host("a/the link").c_str()), 0);
    EXPECT_EQ(read_all("A:THELIN~1"), "t");
    ASSERT_EQ(::unlink(host("a/TARGET.TXT").c_str()), 0);
    dir("a/TARGET.TXT");
    EXPECT_FALSE(opens("A:THELIN~1"));
    EXPECT_EQ(listing("A:THE*"), std::vector<std::string>{});
}

TEST_F(HostTree, PathsResolveWithinTheDrive) {
    file("secret.txt", "outside");
    file("a/TOP.TXT", "top");
    file("a/NOEXT", "noext");
    file("a/SUB/INNER.TXT", "inner");
    mount(1, "a");
    mount(2, "b");
    ASSERT_EQ(change_directory("A:\\SUB"), 0);
    struct Case {
        const char* path;
        const char* content; // nullptr: names no file
    } cases[] = {
        {"A:\\TOP.TXT", "top"},
        {"a:\\top.txt", "top"},
        {"A:INNER.TXT", "inner"}, // A:'s current directory
        {"A:..\\TOP.TXT", "top"},
        {"A:\\SUB\\.\\INNER.TXT", "inner"},
        {"A:\\SUB\\..\\TOP.TXT", "top"},
        {"A:\\..\\..\\TOP.TXT", "top"},  // never above the root
        {"A:\\..\\SECRET.TXT", nullptr}, // so never outside it
        {"A:\\NOEXT.", "noext"},         // a final dot: no extension
        {"A:\\SUB/INNER.TXT", nullptr},
        {"A:\\SUB\\\\INNER.TXT", nullptr},
        {"A:\\TOP.TX?", nullptr}, // wildcards only in searches
        {"A:\\TOP.*", nullptr},
        {"A:\\TOP.TXT\x01", nullptr},
        {"A:\\TO\tP.TXT", nullptr},
        {"A:\\TOP.TXT.", nullptr},
        {"A:\\SUB", nullptr}, // a directory is not a file
        {"A:\\", nullptr},
        {"B:\\TOP.TXT", nullptr},
        {"F:\\TOP.TXT", nullptr}, // no such drive
        {"D:\\TOP.TXT", nullptr}, // not mounted
        {"1:\\TOP.TXT", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(opens(c.path), c.content != nullptr);
        if (c.content) {
            EXPECT_EQ(read_all(c.path), c.content);
        }
    }
}

TEST_F(HostTree, SymbolicLinksAreFollowedOnlyInsideTheRoot) {
    file("secret.txt", "outside");
    file("a/SUB/INNER.TXT", "inner");
    mount(1, "a");
    ASSERT_EQ(::symlink("SUB/INNER.TXT", host("a/IN.LNK").c_str()), 0);
    ASSERT_EQ(::symlink(host("a/SUB/INNER.TXT").c_str(), host("a/ABS.LNK").c_str()), 0);
    ASSERT_EQ(::symlink("../secret.txt", host("a/OUT.LNK").c_str()), 0);
    ASSERT_EQ(::symlink("SUB", host("a/INDIR").c_str()), 0);
    ASSERT_EQ(::symlink("..", host("a/UP").c_str()), 0);
    ASSERT_EQ(::symlink("SUB/../../secret.txt", host("a/SNEAKY.LNK").c_str()), 0);
    ASSERT_EQ(::symlink("NOWHERE", host("a/DANGLE.LNK").c_str()), 0);

    EXPECT_EQ(listing("A:*.*"), (std::vector<std::string>{"ABS.LNK", "IN.LNK"}));
    EXPECT_EQ(read_all("A:\\IN.LNK"), "inner");
    EXPECT_EQ(read_all("A:\\INDIR\\INNER.TXT"), "inner");
    for (const char* outside :
         {"A:\\OUT.LNK", "A:\\SNEAKY.LNK", "A:\\UP\\SECRET.TXT", "A:\\DANGLE.LNK"}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(opens(outside));
        EXPECT_FALSE(opens(outside, "w+b"));
        EXPECT_NE(delete_file(outside), 0);
    }
    EXPECT_NE(change_directory("A:\\UP"), 0);
    EXPECT_EQ(change_directory("A:\\INDIR"), 0);
    EXPECT_EQ(current_dir(1), "INDIR");
    EXPECT_EQ(content("secret.txt"), "outside");
    EXPECT_FALSE(exists("a/NOWHERE"));
}

TEST_F(HostTree, ADriveMountedThroughALinkKeepsItsLinksInside) {
    file("real/SUB/INNER.TXT", "inner");
    ASSERT_EQ(::symlink(host("real").c_str(), host("link").c_str()), 0);
    ASSERT_EQ(::symlink(host("link/SUB/INNER.TXT").c_str(), host("real/VIA.LNK").c_str()), 0);
    std::string error;
    ASSERT_TRUE(mount_drive(1, host("link"), &error)) << error;
    EXPECT_EQ(read_all("A:\\VIA.LNK"), "inner");
    EXPECT_EQ(read_all("A:\\SUB\\INNER.TXT"), "inner");
}

TEST_F(HostTree, OnlyRegularFilesAreListedAndOpened) {
    mount(1, "a");
    file("a/PLAIN.TXT", "x");
    dir("a/DIR.TXT");
    ASSERT_EQ(::mkfifo(host("a/PIPE.TXT").c_str(), 0644), 0);
    EXPECT_EQ(listing("A:*.*"), (std::vector<std::string>{"PLAIN.TXT"}));
    for (const char* path : {"A:\\PIPE.TXT", "A:\\DIR.TXT"}) {
        SCOPED_TRACE(path);
        for (const char* mode : {"rb", "w+b", "ab"})
            EXPECT_FALSE(opens(path, mode)); // and no hang
        EXPECT_NE(delete_file(path), 0);
    }
    EXPECT_TRUE(exists("a/PIPE.TXT"));
    EXPECT_TRUE(exists("a/DIR.TXT"));
}

TEST_F(HostTree, OneOfSeveralCaseTwinsIsVisibleByAFixedRule) {
    struct Case {
        std::vector<const char*> names;
        const char* visible;
    } cases[] = {
        {{"twin.txt", "Twin.txt", "TWIN.TXT"}, "TWIN.TXT"}, // the upper-case one
        {{"twin.txt", "tWin.txt", "Twin.txt"}, "Twin.txt"}, // else the byte-wise smallest
        {{"twin.txt"}, "twin.txt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible);
        std::string d = "t" + std::to_string(n++);
        for (const char* name : c.names)
            file(d + "/" + name, name);
        mount(1, d);
        // The twins that lost the name are seen under aliases, in byte order of their names.
        std::vector<std::string> names = {"TWIN.TXT"};
        for (size_t i = 1; i < c.names.size(); ++i)
            names.push_back("TWIN~" + std::to_string(i) + ".TXT");
        EXPECT_EQ(listing("A:*.*"), names);
        EXPECT_EQ(read_all("A:\\twin.txt"), c.visible);
        // Writing opens the visible twin rather than making another.
        Stream s = open_stream("A:\\TWIN.TXT", "ab");
        ASSERT_TRUE(stream_is_open(&s));
        write_byte(&s, '+');
        EXPECT_EQ(close_stream(&s), 0);
        EXPECT_EQ(content(d + "/" + c.visible), std::string(c.visible) + "+");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host(d)), {}),
                  static_cast<long>(c.names.size()));
        // Deleting removes the visible one only; the next in line shows.
        EXPECT_EQ(delete_file("A:\\TWIN.TXT"), 0);
        EXPECT_FALSE(exists(d + "/" + c.visible));
        EXPECT_EQ(listing("A:TWIN.TXT").size(), c.names.size() > 1 ? 1u : 0u);
        EXPECT_EQ(listing("A:*.*").size(), c.names.size() - 1);
    }
}

TEST_F(HostTree, CreatedFilesGetUpperCaseNamesAndBadNamesAreNeverCreated) {
    mount(1, "a");
    EXPECT_TRUE(opens("A:\\new.txt", "w+b"));
    EXPECT_TRUE(opens("A:noext.", "ab"));
    // A name's bytes above 127 are the code page's letters: the host file has them in UTF-8, in
    // the case they are given in (a name read from a disk keeps its bytes; arguments come
    // upper-cased through the page before they get here).
    EXPECT_TRUE(opens("A:\\caf\x82.\x8E", "w+b"));
    EXPECT_TRUE(exists("a/NEW.TXT"));
    EXPECT_TRUE(exists("a/NOEXT"));
    EXPECT_TRUE(exists("a/CAF\xC3\xA9.\xC3\x84"));
    for (const char* bad : {"A:\\BAD NAME.TXT", "A:\\TOOLONGNAME.TXT", "A:\\A.TEXT", "A:\\*.TXT",
                            "A:\\A?.TXT", "A:\\A/B", "A:\\X\x7f", "A:\\X\x1b", "A:\\A.B.C", "A:\\.",
                            "A:\\..", "A:\\", "A:", "A:\\NODIR\\X.TXT", "A:\\X+Y", "A:\\[X]"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(opens(bad, "w+b"));
        EXPECT_FALSE(opens(bad, "ab"));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("a")), {}), 3);
}

TEST_F(HostTree, ReadOnlyFilesCanBeReadButNotWrittenOrDeleted) {
    mount(1, "a");
    file("a/RO.TXT", "keep");
    ASSERT_EQ(::chmod(host("a/RO.TXT").c_str(), 0444), 0);
    EXPECT_EQ(read_all("A:\\RO.TXT"), "keep");
    EXPECT_FALSE(opens("A:\\RO.TXT", "w+b"));
    EXPECT_FALSE(opens("A:\\RO.TXT", "ab"));
    EXPECT_NE(delete_file("A:\\RO.TXT"), 0);
    EXPECT_EQ(content("a/RO.TXT"), "keep");
}

// The old machine's create service refused an existing hidden or system file: neither mode
// opens one for writing, whatever the case of its host name, and it is left as it was.
TEST_F(HostTree, HiddenAndSystemFilesAreNeverWritten) {
    mount(1, "a");
    struct Case {
        const char* host_name;
        const char* attribute; // user.DOSATTRIB
        bool writable;
    } cases[] = {
        {"HIDDEN.TXT", "0x2", false},  {"SYSTEM.TXT", "0x4", false}, {"both.txt", "0x26", false},
        {"ARCHIVE.TXT", "0x20", true}, {"JUNK.TXT", "junk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host_name);
        std::string rel = std::string("a/") + c.host_name;
        file(rel, "keep");
        if (::setxattr(host(rel).c_str(), "user.DOSATTRIB", c.attribute, std::strlen(c.attribute),
                       0) != 0)
            GTEST_SKIP() << "the file system keeps no user extended attributes";
        std::string path = std::string("A:\\") + c.host_name;
        EXPECT_EQ(read_all(path.c_str()), "keep");
        EXPECT_EQ(opens(path.c_str(), "ab"), c.writable);
        EXPECT_EQ(opens(path.c_str(), "w+b"), c.writable);
        EXPECT_EQ(content(rel), c.writable ? "" : "keep");
    }
}

TEST_F(HostTree, DeleteRemovesOneVisibleFile) {
    mount(1, "a");
    file("a/gone.txt", "x");
    file("a/STAY.TXT", "y");
    EXPECT_EQ(delete_file("A:\\GONE.TXT"), 0);
    EXPECT_FALSE(exists("a/gone.txt"));
    EXPECT_NE(delete_file("A:\\GONE.TXT"), 0);
    EXPECT_NE(delete_file("A:\\*.TXT"), 0);
    EXPECT_TRUE(exists("a/STAY.TXT"));
}

TEST_F(HostTree, EachDriveKeepsItsOwnCurrentDirectoryInMemory) {
    mount(1, "a");
    mount(3, "c");
    dir("a/SUB/DEEP");
    dir("c/OTHER");
    file("a/SUB/FILE.TXT");
    char* before = ::getcwd(nullptr, 0);

    EXPECT_EQ(current_dir(0), "");
    EXPECT_EQ(change_directory("A:\\sub"), 0);
    EXPECT_EQ(get_current_drive(), 2); // the current drive stays C:
    EXPECT_EQ(current_dir(1), "SUB");
    EXPECT_EQ(current_dir(0), "");
    EXPECT_EQ(change_directory("A:DEEP"), 0);
    EXPECT_EQ(current_dir(1), "SUB\\DEEP");
    EXPECT_EQ(change_directory("A:.."), 0);
    EXPECT_EQ(current_dir(1), "SUB");
    EXPECT_EQ(change_directory("\\OTHER\\"), 0); // no drive: the current one
    EXPECT_EQ(current_dir(3), "OTHER");
    EXPECT_EQ(current_dir(1), "SUB");
    for (const char* bad :
         {"A:\\NOPE", "A:FILE.TXT", "A:\\SUB\\*", "B:\\", "F:\\", "", "A:\\SUB/DEEP"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(change_directory(bad), 0);
    }
    EXPECT_EQ(current_dir(1), "SUB");

    char* wd = get_working_directory(100);
    ASSERT_NE(wd, nullptr);
    EXPECT_STREQ(wd, "C:\\OTHER");
    std::free(wd);
    std::string error;
    ASSERT_TRUE(set_current_drive(1, &error));
    wd = get_working_directory(100);
    ASSERT_NE(wd, nullptr);
    EXPECT_STREQ(wd, "A:\\SUB");
    std::free(wd);
    EXPECT_EQ(get_working_directory(6), nullptr); // "A:\SUB" and its NUL need 7
    char buffer[64];
    EXPECT_NE(get_current_directory(2, buffer), 0); // B: is not mounted

    char* after = ::getcwd(nullptr, 0);
    EXPECT_STREQ(before, after);
    std::free(before);
    std::free(after);
}

TEST_F(HostTree, CurrentDirectoryNeverOutgrowsItsBuffer) {
    mount(1, "a");
    std::string host_dir = "a", path = "A:";
    for (int i = 0; i < 9; ++i) {
        host_dir += "/DIR" + std::to_string(i) + "XYZ"; // 7 characters each
        path += "\\DIR" + std::to_string(i) + "XYZ";
    }
    dir(host_dir);
    EXPECT_NE(change_directory(path.c_str()), 0); // 9 * 8 - 1 = 71 characters: too long
    EXPECT_EQ(current_dir(1), "");
    EXPECT_EQ(change_directory(path.substr(0, 2 + 8 * 8).c_str()), 0);
    EXPECT_EQ(current_dir(1).size(), 63u); // the longest that fits 64 bytes with its NUL
}

TEST_F(HostTree, SameFileComparesHostFiles) {
    mount(1, "a");
    mount(2, "a"); // one host directory on two drives
    file("a/ONE.TXT", "1");
    file("a/TWO.TXT", "1");
    ASSERT_EQ(::link(host("a/ONE.TXT").c_str(), host("a/HARD.TXT").c_str()), 0);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "a:one.txt"), 1);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "B:\\ONE.TXT"), 1);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "A:\\HARD.TXT"), 1);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "A:\\TWO.TXT"), 0);
    EXPECT_EQ(same_file("A:\\ONE.TXT", "A:\\NEW.TXT"), 0);
    EXPECT_EQ(same_file("A:\\NEW.TXT", "A:\\NEW.TXT"), 0);
}

TEST_F(HostTree, ParseFileNameLaysOutDriveNameAndExtension) {
    mount(1, "a");
    struct Case {
        const char* text;
        int result; // 0 or failure
        int drive;
        const char* name_ext; // 8 + 3 characters
    } cases[] = {
        {"FILE.TXT", 0, 0, "FILE    TXT"},
        {"file.txt", 0, 0, "FILE    TXT"},
        {"A:X.C", 0, 1, "X       C  "},
        {"*.*", 0, 0, "???????????"},
        {"AB*.T*", 0, 0, "AB??????T??"},
        {"A*B.TXT", 0, 0, "A???????TXT"}, // a '*' ends its field
        {"LONGFILENAME.TEXT", 0, 0, "LONGFILETEX"},
        {"NOEXT", 0, 0, "NOEXT      "},
        {"NOEXT.", 0, 0, "NOEXT      "},
        {".TXT", 0, 0, "        TXT"},
        {"", 0, 0, "           "},
        {"AB CD.TXT", 0, 0, "AB         "}, // the parse ends at the blank
        {"A.B.C", 0, 0, "A       B  "},
        {"X+Y", 0, 0, "X          "},
        {"A?.TX?", 0, 0, "A?      TX?"},
        {"B:FILE.TXT", -1, 2, "FILE    TXT"}, // B: is not mounted
        {"Z:FILE", -1, 26, "FILE       "},
        {"1:FILE", 0, 0, "1          "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedName p;
        std::memset(&p, 'x', sizeof p);
        int r = parse_file_name(c.text, &p, 0);
        EXPECT_EQ(r == 0, c.result == 0);
        EXPECT_EQ(p.drive, c.drive);
        EXPECT_EQ(std::string(p.name, 8) + std::string(p.ext, 3), c.name_ext);
    }
}

// Another hand swaps a directory of the drive for a link to a directory outside it, over and over,
// while a file in it is opened for writing and deleted: neither may ever reach outside the root,
// whichever moment the swap falls on.
TEST_F(HostTree, ADirectorySwappedForALinkNeverLeadsAWriteOutside) {
    file("outside/X.TXT", "outside");
    file("a/SUB/X.TXT", "inside");
    mount(1, "a");
    ASSERT_EQ(::symlink("../outside", host("a/swap.link").c_str()), 0);
    auto swap = [this] {
        return ::renameat2(AT_FDCWD, host("a/SUB").c_str(), AT_FDCWD, host("a/swap.link").c_str(),
                           RENAME_EXCHANGE) == 0;
    };
    if (!swap() || !swap()) GTEST_SKIP() << "the host file system cannot exchange two entries";
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        while (!done)
            swap();
    });
    for (int i = 0; i < 3000; ++i) {
        Stream s = open_stream("A:\\SUB\\X.TXT", "w+b");
        if (stream_is_open(&s)) close_stream(&s);
        delete_file("A:\\SUB\\X.TXT");
    }
    done = true;
    swapper.join();
    EXPECT_EQ(content("outside/X.TXT"), "outside");
}

// A source in a folder that the run holds is opened through it only while the file's path leads
// to that very file: the folder renamed away and made again with the file moved into it, the file
// is read there; what stayed in the old folder, with another file of its name in the new one, is
// not opened; a link inside the root in place of the folder is walked through, as every walk
// goes.
TEST_F(HostTree, AFoundFileOfAHeldFolderIsOpenedOnlyWhereItsPathLeads) {
    file("a/SUB/ONE.TXT", "1");
    file("a/SUB/TWO.TXT", "2");
    file("a/SUB/SIX.TXT", "6");
    mount(1, "a");
    FindRecord one{}, two{}, six{};
    ASSERT_EQ(find_first("A:\\SUB\\ONE.TXT", &one, 0), 0);
    ASSERT_EQ(find_first("A:\\SUB\\TWO.TXT", &two, 0), 0);
    ASSERT_EQ(find_first("A:\\SUB\\SIX.TXT", &six, 0), 0);
    auto reads = [](const char* path, const FindRecord& found) {
        Stream s = open_found_stream(path, &found.found);
        std::string text;
        unsigned char c = 0;
        while (stream_is_open(&s) && read_byte(&s, &c))
            text += static_cast<char>(c);
        if (stream_is_open(&s)) close_stream(&s);
        return text;
    };
    EXPECT_EQ(reads("A:\\SUB\\SIX.TXT", six), "6"); // the folder is held from here on
    ASSERT_EQ(::rename(host("a/SUB").c_str(), host("a/OLD").c_str()), 0);
    dir("a/SUB");
    ASSERT_EQ(::rename(host("a/OLD/ONE.TXT").c_str(), host("a/SUB/ONE.TXT").c_str()), 0);
    file("a/SUB/TWO.TXT", "another");
    EXPECT_EQ(reads("A:\\SUB\\ONE.TXT", one), "1");
    EXPECT_EQ(reads("A:\\SUB\\TWO.TXT", two), "");
    std::filesystem::remove_all(host("a/SUB"));
    std::filesystem::create_directory_symlink(host("a/OLD"), host("a/SUB"));
    EXPECT_EQ(reads("A:\\SUB\\SIX.TXT", six), "6");
}

// What a search found is what an open or a delete through it reaches: the file of that host name
// while it keeps its device and inode, and nothing once it is gone or its name leads elsewhere,
// whatever the 8.3 name leads to by then.
TEST_F(HostTree, AFoundFileIsReachedOnlyWhileItIsThatFile) {
    file("a/report b.txt", "b");
    file("a/report c.txt", "c");
    mount(1, "a");
    FindRecord first{}, second{};
    ASSERT_EQ(find_first("A:REPORT~1.TXT", &first, 0), 0);
    ASSERT_EQ(find_first("A:REPORT~2.TXT", &second, 0), 0);
    file("a/report a.txt", "a"); // takes ~1: the aliases move down, the records do not
    Stream s = open_found_stream("A:REPORT~1.TXT", &first.found);
    ASSERT_TRUE(stream_is_open(&s));
    unsigned char c = 0;
    EXPECT_TRUE(read_byte(&s, &c));
    EXPECT_EQ(c, 'b');
    close_stream(&s);
    // Renamed over by another file: neither opened nor deleted, and the other file stays.
    ASSERT_EQ(::rename(host("a/report c.txt").c_str(), host("a/report b.txt").c_str()), 0);
    s = open_found_stream("A:REPORT~1.TXT", &first.found);
    EXPECT_FALSE(stream_is_open(&s));
    EXPECT_NE(delete_found_file("A:REPORT~1.TXT", &first.found), 0);
    EXPECT_EQ(content("a/report b.txt"), "c");
    // Gone: the same.
    ASSERT_EQ(find_first("A:REPORT~2.TXT", &second, 0), 0);
    ASSERT_EQ(::unlink(host("a/report b.txt").c_str()), 0);
    EXPECT_FALSE(opens_found(second));
    EXPECT_NE(delete_found_file("A:REPORT~2.TXT", &second.found), 0);
    EXPECT_EQ(content("a/report a.txt"), "a");
}
