// The names of host folders kept between look-ups: a stamp proves nothing in the tick it was read
// in, what another process changes is seen at the next look-up, and the run's own changes are
// applied to what is kept (a target made under an alias's name moves the alias on).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "../../../src/platform/disk/name_cache.h"
#include "host_tree.h"
#include "platform/disk.h"
#include "platform/disk/host_medium.h"
#include "platform/stream.h"

namespace {

// Lets the clock pass the tick of the folder's last change, so that the next read of it is kept
// beyond its own look-up.
void past_the_tick() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

} // namespace

TEST(NameCache, AStampAsNewAsTheReadsTickProvesNothing) {
    const timespec read_at{1000, 500000000};
    const struct {
        timespec stamp;
        bool racy;
    } cases[] = {
        {{1000, 500000000}, true},  // the same instant
        {{1000, 490000000}, true},  // within a tick before it
        {{1000, 600000000}, true},  // after it (another clock, or a change meanwhile)
        {{1000, 400000000}, false}, // ticks before
        {{999, 900000000}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stamp_is_racy(c.stamp, read_at), c.racy)
            << c.stamp.tv_sec << "." << c.stamp.tv_nsec;
}

// A regular file renamed over a FIFO while the folder's names are kept: the FIFO had no alias,
// the file takes its place among them.
TEST_F(HostTree, AFileRenamedOverAFifoIsSeenAsTheFileItIs) {
    file("a/longname-a.txt", "a");
    ASSERT_EQ(::mkfifo(host("a/longname-b.txt").c_str(), 0644), 0);
    file("a/longname-c.txt", "c");
    file("a/new", "b");
    mount(1, "a");
    past_the_tick();
    EXPECT_EQ(read_all("A:LONGNA~2.TXT"), "c"); // read now, and kept
    EXPECT_EQ(read_all("A:LONGNA~1.TXT"), "a");
    ASSERT_EQ(::rename(host("a/new").c_str(), host("a/longname-b.txt").c_str()), 0);
    EXPECT_EQ(read_all("A:LONGNA~2.TXT"), "b");
    EXPECT_EQ(read_all("A:LONGNA~3.TXT"), "c");
}

TEST_F(HostTree, TheRunsOwnChangesApplyToTheKeptNames) {
    file("a/long name.txt", "long");
    file("a/other name.txt", "other");
    mount(1, "a");
    past_the_tick();
    EXPECT_EQ(read_all("A:LONGNA~1.TXT"), "long");
    // Made by the run under the alias's name: the long-named file moves on to the next alias.
    Stream s = open_stream("A:LONGNA~1.TXT", "w+b");
    ASSERT_TRUE(stream_is_open(&s));
    write_byte(&s, 'n');
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(read_all("A:LONGNA~1.TXT"), "n");
    EXPECT_EQ(read_all("A:LONGNA~2.TXT"), "long");
    // Deleted by the run: the aliases after it move down.
    EXPECT_EQ(delete_file("A:LONGNA~1.TXT"), 0);
    EXPECT_EQ(read_all("A:LONGNA~1.TXT"), "long");
    // And another process's change right after the run's own is seen too.
    ASSERT_EQ(::unlink(host("a/long name.txt").c_str()), 0);
    Stream gone = open_stream("A:LONGNA~1.TXT", "rb");
    EXPECT_FALSE(stream_is_open(&gone));
    EXPECT_EQ(read_all("A:OTHERN~1.TXT"), "other");
}

// A run that writes file after file of the ~N form beside long-named files (a copy of their
// aliases) looks each target up by its alias: the aliases are made once, and a name that is no
// alias leaves the others as a fresh read gives them.
TEST_F(HostTree, NamesOfTheAliasFormThatAreNoAliasKeepTheAliases) {
    file("b/long name one.txt", "1");
    file("b/long name two.txt", "2");
    mount(2, "b");
    past_the_tick();
    const uint64_t before = alias_makings_of(host("b"));
    for (int i = 3; i <= 30; i++) {
        const std::string path = (i < 10 ? "B:LONGNA~" : "B:LONGN~") + std::to_string(i) + ".TXT";
        EXPECT_EQ(entry_exists(path.c_str()), 0) << path;
        Stream s = open_stream(path.c_str(), "w+b");
        ASSERT_TRUE(stream_is_open(&s)) << path;
        EXPECT_EQ(close_stream(&s), 0);
        EXPECT_EQ(entry_exists("B:LONGNA~2.TXT"), 1);
    }
    EXPECT_LE(alias_makings_of(host("b")) - before, 1u);
    EXPECT_EQ(read_all("B:LONGNA~1.TXT"), "1");
    EXPECT_EQ(read_all("B:LONGNA~2.TXT"), "2");
    forget_known_names();
    EXPECT_EQ(read_all("B:LONGNA~1.TXT"), "1");
    EXPECT_EQ(read_all("B:LONGNA~2.TXT"), "2");
}

// The directories that the run walks to are held between its opens: one that another process
// renames away and makes again, replaces by a link, or shadows by a case twin of a name that
// wins is walked to afresh, and no file is written into the one held before.
TEST_F(HostTree, AHeldDirectoryChangedFromOutsideIsWalkedToAgain) {
    auto write = [](const char* path, const char* text) {
        Stream s = open_stream(path, "w+b");
        if (!stream_is_open(&s)) return false;
        for (const char* c = text; *c; ++c)
            write_byte(&s, static_cast<unsigned char>(*c));
        return close_stream(&s) == 0;
    };
    mount(2, "b");
    struct Change {
        const char* what;
        std::function<void()> make; // after the folder held is renamed away
        const char* lands;          // where the second file is then
    };
    const Change changes[] = {
        {"renamed away, made again", [&] { dir("b/SUB/deep"); }, "b/SUB/deep/TWO.TXT"},
        {"replaced by a link",
         [&] {
             std::filesystem::create_directory_symlink(host("b/elsewhere"), host("b/SUB"));
             dir("b/elsewhere/deep");
         },
         "b/elsewhere/deep/TWO.TXT"},
        {"shadowed by a twin that wins",
         [&] {
             dir("b/sub/deep");
             ASSERT_TRUE(write("B:\\SUB\\DEEP\\ONE.TXT", "1")); // held as b/sub
             dir("b/SUB/deep");
         },
         "b/SUB/deep/TWO.TXT"},
    };
    for (const Change& c : changes) {
        for (const char* gone : {"b/SUB", "b/sub", "b/OLD", "b/elsewhere"})
            std::filesystem::remove_all(host(gone));
        dir("b/SUB/deep");
        dir("b/elsewhere");
        past_the_tick();
        ASSERT_TRUE(write("B:\\SUB\\DEEP\\ONE.TXT", "1")) << c.what;
        std::filesystem::rename(host("b/SUB"), host("b/OLD"));
        c.make();
        EXPECT_TRUE(write("B:\\SUB\\DEEP\\TWO.TXT", "2")) << c.what;
        EXPECT_EQ(content(c.lands), "2") << c.what;
        EXPECT_FALSE(exists("b/OLD/deep/TWO.TXT")) << c.what;
        EXPECT_FALSE(exists("b/sub/deep/TWO.TXT") && std::string(c.lands) != "b/sub/deep/TWO.TXT")
            << c.what;
    }
    // A directory that the run makes is held from its making: renamed away and made again from
    // outside, it is walked to afresh as well.
    ASSERT_EQ(make_directory("B:\\SUB\\MADE", 1700000000), 0);
    ASSERT_TRUE(write("B:\\SUB\\MADE\\ONE.TXT", "1"));
    std::filesystem::rename(host("b/SUB/MADE"), host("b/MADE.OLD"));
    dir("b/SUB/MADE");
    EXPECT_TRUE(write("B:\\SUB\\MADE\\TWO.TXT", "2"));
    EXPECT_EQ(content("b/SUB/MADE/TWO.TXT"), "2");
    EXPECT_FALSE(exists("b/MADE.OLD/TWO.TXT"));
}

// Every open below a long-named directory goes through its alias: the aliases are made once and
// kept with the folder's names, so opening a file in each of many such directories reads their
// folder once, not once an open; a rename by another process is seen at the next open.
TEST_F(HostTree, DirectoryAliasesAreMadeOnceAndFollowAChange) {
    for (int i = 1; i <= 30; i++)
        file("a/long directory " + std::to_string(100 + i) + "/F.TXT", std::to_string(i));
    mount(1, "a");
    past_the_tick();
    const uint64_t before = directory_reads_of(host("a"));
    for (int i = 1; i <= 30; i++) {
        char path[32];
        std::snprintf(path, sizeof path, "A:\\%s~%d\\F.TXT", i < 10 ? "LONGDI" : "LONGD", i);
        EXPECT_EQ(read_all(path), std::to_string(i)) << path;
    }
    EXPECT_LE(directory_reads_of(host("a")) - before, 2u);
    ASSERT_EQ(::rename(host("a/long directory 101").c_str(), host("a/other directory").c_str()), 0);
    EXPECT_EQ(read_all("A:\\OTHERD~1\\F.TXT"), "1");
    EXPECT_EQ(read_all("A:\\LONGDI~1\\F.TXT"), "2"); // the aliases after it moved down
}

// A folder made just before the copy is read in the tick of its stamp: that read serves its own
// look-up only, but the run's first file made there restamps it, and the files after it are
// looked up in the kept names, which still see another process's file.
TEST_F(HostTree, TheRunsOwnChangeEndsARacyRead) {
    mount(2, "b");
    const uint64_t before = directory_reads_of(host("b"));
    for (int i = 0; i < 20; i++) {
        const std::string path = "B:F" + std::to_string(i) + ".TXT";
        Stream s = open_stream(path.c_str(), "w+b");
        ASSERT_TRUE(stream_is_open(&s)) << path;
        write_byte(&s, 'x');
        EXPECT_EQ(close_stream(&s), 0);
    }
    EXPECT_LE(directory_reads_of(host("b")) - before, 2u);
    file("b/f20.txt", "theirs");
    Stream s = open_stream("B:F20.TXT", "w+b"); // the case twin is the file written
    ASSERT_TRUE(stream_is_open(&s));
    write_byte(&s, 'y');
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(content("b/f20.txt"), "y");
    EXPECT_FALSE(exists("b/F20.TXT"));
}

// A tree's every job measures the destination's free space: the names kept stand while their
// stamps do, and another drive's folders are not forgotten by it either.
TEST_F(HostTree, AFreeSpaceMeasureKeepsTheNames) {
    file("a/long name.txt", "long");
    mount(1, "a");
    mount(2, "b");
    past_the_tick();
    EXPECT_EQ(read_all("A:LONGNA~1.TXT"), "long");
    const uint64_t before = directory_reads_of(host("a"));
    for (int drive : {1, 2}) {
        DiskFree free_space{};
        get_disk_free(drive, &free_space);
        EXPECT_EQ(read_all("A:LONGNA~1.TXT"), "long");
    }
    EXPECT_EQ(directory_reads_of(host("a")), before);
}

// Long-named directories made one after another in a folder, as a restore makes them, each dated
// again after it: the folder is read once, and each directory's 8.3 name is the one that a fresh
// read of the folder shows it by, whatever the order they are made in and whatever the folder
// holds beside them (a file of the same stem, a name of its own, a case twin).
TEST_F(HostTree, LongDirectoriesMadeOneByOneTakeTheAliasesAFreshReadGives) {
    file("b/SUB/long directory", "a file of the same stem");
    file("b/SUB/readme", "an 8.3 name of its own");
    dir("b/SUB/Data");
    past_the_tick();
    HostMedium medium(host("b"));
    MediumDir root, sub;
    ASSERT_EQ(medium.walk({}, &root), 0);
    ASSERT_EQ(medium.walk({"SUB"}, &sub), 0);
    std::vector<std::string> names;
    for (int i = 1; i <= 24; i++)
        names.push_back("Long directory " + std::to_string(100 + i));
    names.push_back("data");               // the case twin of Data, which keeps DATA
    names.push_back("Aaa long directory"); // sorts before those made: every alias made again
    names.push_back("Long directory 200");
    names.push_back("Long~directory");
    const uint64_t before = directory_reads_of(sub.host);
    std::map<std::string, std::string> made; // host name -> 8.3 name that the make gave
    for (const std::string& name : names) {
        std::string name83;
        ASSERT_EQ(medium.make_long_directory(sub, name, 1700000000, &name83), 0) << name;
        made[name] = name83;
        medium.date_directory(root, "SUB", 1700000000);
        MediumDir into; // the copy's files then go in by that name
        ASSERT_EQ(medium.walk({"SUB", name83}, &into), 0) << name83;
        EXPECT_EQ(into.host, sub.host + "/" + name) << name83;
    }
    EXPECT_LE(directory_reads_of(sub.host) - before, 1u);
    medium.forget();
    std::vector<SubdirMatch> found;
    SubdirMatch self;
    ASSERT_TRUE(medium.subdirectories(sub, &found, &self));
    std::map<std::string, std::string> fresh;
    for (const SubdirMatch& m : found)
        fresh[m.long_name.empty() ? m.name : m.long_name] = m.name;
    for (const auto& [name, name83] : made)
        EXPECT_EQ(fresh[name], name83) << name;
    EXPECT_EQ(made["Long directory 101"], "LONGDI~2"); // the file of that stem has ~1
}
