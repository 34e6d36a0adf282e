// The disk changer: series of folders and images, listed or made from a pattern, Ctrl+F4 through
// the key reader putting the next medium in, the end of a series, paths that are no medium of the
// right kind left alone, media read afresh after every key, the hint line, and the start-up
// options that set it all up.
#include "platform/changer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/fat_format.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/host_tree.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/startup.h"
#include "support/changer_tree.h"
#include "support/key_script.h"
#include "support/test_support.h"

namespace {

constexpr uint16_t KEY_X = 0x2D78;
constexpr int B = 2;

class Changer : public ChangerTree {
  protected:
    void TearDown() override {
        keyboard_script_clear();
        ChangerTree::TearDown();
    }

    void series(int drive, const std::string& media) {
        std::string error;
        ASSERT_TRUE(changer_set_series(drive, media, &error)) << error;
    }
    void load() {
        std::string error;
        ASSERT_TRUE(changer_load_first(&error)) << error;
    }
    // One key read through the BIOS service, as every key wait of the program does it.
    std::vector<uint16_t> read_keys(std::vector<uint16_t> words, int reads) {
        keyboard_script(words.data(), words.size());
        std::vector<uint16_t> got;
        for (int i = 0; i < reads; ++i)
            got.push_back(bios_read_key(0x00));
        keyboard_script_clear();
        return got;
    }
    static uint64_t total_bytes(int drive) {
        DiskFree f;
        get_disk_free(drive, &f);
        return uint64_t{f.total_clusters} * f.bytes_per_sector * f.sectors_per_cluster;
    }
};

TEST_F(Changer, SeriesTakesOneNumberConversionAndNothingElse) {
    struct {
        const char* media;
        bool accepted;
    } const cases[] = {
        {"PART%d", true}, {"DISK%02d.IMG", true}, {"50%%/P%03d", true}, {"A,B,C", true},
        {"ONE", true},    {"P%%", false},         {"P%s", false},       {"P%d%d", false},
        {"P%x", false},   {"P%", false},          {"P%-2d", false},     {"P%*d", false},
        {"P%ld", false},  {"P%2d", false},        {"P%010d", false},    {"P%00d", false},
        {"A,P%d", false}, {"A,,B", false},        {"A,", false},        {"", false},
        {"P%n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.media);
        std::string error;
        EXPECT_EQ(changer_set_series(B, c.media, &error), c.accepted) << error;
        EXPECT_EQ(error.empty(), c.accepted);
    }
}

TEST_F(Changer, PatternNumbersItsMediaFromOne) {
    struct {
        const char* pattern;
        const char *first, *second;
    } const cases[] = {
        {"P%d", "P1", "P2"},
        {"D%03d.X", "D001.X", "D002.X"},
        {"5%%/P%02d", "5%/P01", "5%/P02"},
    };
    dir("5%");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        changer_reset();
        series(B, host(c.pattern));
        std::string error;
        ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
        load();
        EXPECT_TRUE(exists(c.first));
        EXPECT_FALSE(exists(c.second));
        EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
        EXPECT_TRUE(exists(c.second));
    }
}

// What a pattern would put in, there yet or not, is known by its name: the number as the
// conversion writes it, from the first number on; a path inside a folder medium lies on it.
TEST_F(Changer, APatternKnowsItsMediaByNameFromItsFirstNumber) {
    for (const char* name : {"D07.IMG", "D7.IMG", "D02.IMG", "NOTES"})
        file(std::string("set/") + name, "x");
    series(B, host("set/D%02d.IMG"));
    std::string error;
    ASSERT_TRUE(changer_set_first_number(B, 3, &error)) << error;
    EXPECT_EQ(changer_existing_media(B), std::vector<std::string>{host("set/D07.IMG")});
    const std::string real = std::filesystem::canonical(top).string() + "/";
    struct {
        const char *path, *medium; // nullptr: none
    } const cases[] = {
        {"set/D07.IMG", "set/D07.IMG"},   {"set/D05.IMG", "set/D05.IMG"},
        {"set/D123.IMG", "set/D123.IMG"}, {"set/D05.IMG/m.jsonl", "set/D05.IMG"},
        {"set/D3.IMG", nullptr},          {"set/D02.IMG", nullptr}, // before the first
        {"set/D05.IMGX", nullptr},        {"set/D.IMG", nullptr},
        {"set/D999999.IMG", nullptr},     {"other/D05.IMG", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string medium;
        EXPECT_EQ(changer_pattern_medium_of(B, real + c.path, &medium), c.medium != nullptr);
        if (c.medium) {
            EXPECT_EQ(medium, real + c.medium);
        }
    }
    // The number may stand in a folder's name, and the list form has no pattern.
    changer_reset();
    series(B, host("v%d/D.IMG"));
    std::string medium;
    EXPECT_TRUE(changer_pattern_medium_of(B, real + "v4/D.IMG", &medium));
    EXPECT_FALSE(changer_pattern_medium_of(B, real + "v4/E.IMG", &medium));
    changer_reset();
    series(B, host("set/D07.IMG") + "," + host("set/D7.IMG"));
    EXPECT_FALSE(changer_pattern_medium_of(B, real + "set/D07.IMG", &medium));
    EXPECT_EQ(changer_existing_media(B).size(), 2u);
}

TEST_F(Changer, CtrlF4PutsInTheNextFolderOfAPatternMadeWhenNeeded) {
    series(B, host("PART%02d"));
    std::string error;
    ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
    load();
    ASSERT_TRUE(exists("PART01"));
    EXPECT_FALSE(exists("PART02"));
    file("PART01/OLD.TXT", "old");
    EXPECT_EQ(listing("B:*.*"), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(total_bytes(B), 368640u);
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: PART02");

    // Ctrl+F4 counts as the key press once the disk is in.
    EXPECT_EQ(read_keys({CHANGER_KEY_WORD, KEY_X}, 2),
              (std::vector<uint16_t>{CHANGER_KEY_WORD, KEY_X}));
    EXPECT_TRUE(exists("PART02"));
    EXPECT_TRUE(listing("B:*.*").empty());
    EXPECT_EQ(total_bytes(B), 368640u);
    EXPECT_EQ(content("PART01/OLD.TXT"), "old");
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: PART03");

    // A medium that the user made already is used as it is.
    file("PART03/MINE.TXT", "mine");
    read_keys({CHANGER_KEY_WORD}, 1);
    EXPECT_EQ(listing("B:*.*"), std::vector<std::string>{"MINE.TXT"});
}

TEST_F(Changer, NewDiskIsFreshRootDirectoryCurrent) {
    series(B, host("D1") + "," + host("D2"));
    dir("D1/SUB");
    dir("D2/SUB");
    load();
    ASSERT_EQ(change_directory("B:\\SUB"), 0);
    read_keys({CHANGER_KEY_WORD}, 1);
    char dir[80];
    ASSERT_EQ(get_current_directory(B, dir), 0);
    EXPECT_STREQ(dir, "");
}

TEST_F(Changer, EndOfAListKeepsTheMediumAndTheKeyIsNoKey) {
    dir("D1");
    file("D2/LAST.TXT", "x");
    series(B, host("D1") + "," + host("D2"));
    load();
    read_keys({CHANGER_KEY_WORD}, 1);
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: none");

    // A Ctrl+F4 that changes nothing says why on the hint line and the wait goes on.
    EXPECT_FALSE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(changer_hint(), "Ctrl+F4: B: no disk after D2");
    EXPECT_EQ(listing("B:*.*"), std::vector<std::string>{"LAST.TXT"});
    EXPECT_TRUE(changer_after_key(KEY_X));
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: none");

    EXPECT_EQ(read_keys({CHANGER_KEY_WORD, KEY_X}, 1), std::vector<uint16_t>{KEY_X});
}

TEST_F(Changer, PatternNeverTakesAPathOfTheWrongKind) {
    series(B, host("PART%d"));
    std::string error;
    ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
    file("PART1/KEEP.TXT", "1");
    file("PART2", "not a folder");
    load();
    EXPECT_FALSE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(changer_hint(), "Ctrl+F4: B: 'PART2' is not a folder");
    EXPECT_EQ(content("PART2"), "not a folder");
    EXPECT_EQ(listing("B:*.*"), std::vector<std::string>{"KEEP.TXT"});

    // Once the user moves it away, the next Ctrl+F4 makes the folder.
    ASSERT_EQ(::rename(host("PART2").c_str(), host("ELSE").c_str()), 0);
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_TRUE(listing("B:*.*").empty());
}

// Writes NAME holding TEXT on a drive through the file streams.
void write_dos_file(const std::string& name, const std::string& text) {
    Stream out = open_stream(name.c_str(), "w+b");
    ASSERT_TRUE(stream_is_open(&out));
    for (char c : text)
        ASSERT_EQ(write_byte(&out, static_cast<unsigned char>(c)), 1);
    ASSERT_EQ(close_stream(&out), 0);
}

TEST_F(Changer, ImagePatternFormatsEachNewDiskAndLeavesOtherFilesAlone) {
    series(B, host("DISK%02d.img"));
    std::string error;
    ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
    file("DISK03.img", "no image");
    dir("DISK04.img");
    load();
    ASSERT_TRUE(fat_is_image(host("DISK01.img")));
    write_dos_file("B:ONE.TXT", "one");
    const uint64_t empty_disk = total_bytes(B);
    EXPECT_GT(empty_disk, 300000u);

    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_TRUE(fat_is_image(host("DISK02.img")));
    EXPECT_TRUE(listing("B:*.*").empty());
    EXPECT_EQ(total_bytes(B), empty_disk);

    EXPECT_FALSE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(changer_hint(), "Ctrl+F4: B: 'DISK03.img' is not a disk image");
    EXPECT_EQ(content("DISK03.img"), "no image");
    ASSERT_EQ(::unlink(host("DISK03.img").c_str()), 0);
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_FALSE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(changer_hint(), "Ctrl+F4: B: 'DISK04.img' is not a disk image");
    EXPECT_TRUE(listing("B:*.*").empty());

    // The first disk kept what was written on it.
    ASSERT_TRUE(mount_drive(4, host("DISK01.img"), &error)) << error;
    EXPECT_EQ(listing("D:*.*"), std::vector<std::string>{"ONE.TXT"});
}

TEST_F(Changer, ImageThatAnotherProcessUsesIsNoMedium) {
    series(B, host("DISK%02d.IMG"));
    std::string error;
    ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
    ASSERT_TRUE(fat_format_image(host("DISK01.IMG"), 360 * 1024, &error)) << error;
    ASSERT_TRUE(fat_format_image(host("DISK02.IMG"), 360 * 1024, &error)) << error;
    // Another process holds the first image: the series cannot start.
    int other = ::open(host("DISK01.IMG").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    EXPECT_FALSE(changer_load_first(&error));
    EXPECT_EQ(error, "drive B: '" + host("DISK01.IMG") + "': used by another process");
    ::close(other);
    load();
    write_dos_file("B:ONE.TXT", "one");

    // Then it holds the second: Ctrl+F4 says so, the first stays in and the wait goes on.
    other = ::open(host("DISK02.IMG").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(changer_hint(), "Ctrl+F4: B: 'DISK02.IMG': used by another process");
    EXPECT_EQ(listing("B:*.*"), std::vector<std::string>{"ONE.TXT"});
    // Once it lets go, the next Ctrl+F4 puts the disk in.
    ::close(other);
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_TRUE(listing("B:*.*").empty());
}

TEST_F(Changer, ImageSizeThatNoFileSystemHasIsRefusedAtOnce) {
    series(B, host("D%d.IMA"));
    std::string error;
    EXPECT_FALSE(changer_set_media_size(B, 32 * 1024, &error)); // too small for a FAT
    EXPECT_NE(error.find("no FAT12 or FAT16 file system has that size"), std::string::npos)
        << error;
    EXPECT_FALSE(changer_load_first(&error));
    EXPECT_FALSE(exists("D1.IMA"));
    // A folder of that size is fine: it is a capacity, not a layout.
    series(3, host("F%d"));
    EXPECT_TRUE(changer_set_media_size(3, 1000, &error)) << error;
}

TEST_F(Changer, MediumIsReadAfreshAfterEveryKeyWait) {
    std::string error;
    ASSERT_TRUE(fat_format_image(host("ONE.IMG"), 368640, &error)) << error;
    ASSERT_TRUE(fat_format_image(host("TWO.IMG"), 368640, &error)) << error;
    ASSERT_TRUE(mount_drive(4, host("TWO.IMG"), &error)) << error;
    write_dos_file("D:NEW.TXT", "new");
    series(B, host("ONE.IMG"));
    load();
    EXPECT_TRUE(listing("B:*.*").empty());
    // The user swaps the image's file from outside while the program waits for a key.
    ASSERT_EQ(::rename(host("TWO.IMG").c_str(), host("ONE.IMG").c_str()), 0);
    EXPECT_EQ(read_keys({KEY_X}, 1), std::vector<uint16_t>{KEY_X});
    EXPECT_EQ(listing("B:*.*"), std::vector<std::string>{"NEW.TXT"});
}

TEST_F(Changer, EveryDriveChangesAtOnceAndEachFolderKeepsTheCapacity) {
    dir("A1");
    dir("A2");
    dir("B1");
    series(1, host("A1") + "," + host("A2"));
    series(B, host("B%d"));
    std::string error;
    ASSERT_TRUE(changer_set_capacity(1, 720 * 1024, &error)) << error;
    ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
    load();
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: A: A2, B: B2");
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(total_bytes(1), 737280u);
    EXPECT_EQ(total_bytes(B), 368640u);
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: A: none, B: B3");

    // One drive at its end does not keep the other from changing.
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_TRUE(exists("B3"));
}

// What an empty disk in a drive has free, where every disk that the drive can hold is known: a
// drive of a capacity, a new medium of a pattern (or the one in the drive, when it holds more), the
// largest medium of a list still to come. A folder of the host's own size, or an image that may be
// swapped for any other, leaves it unknown.
TEST_F(Changer, EmptyDiskFreeIsKnownWhereEveryDiskOfTheDriveIs) {
    auto empty = [](int drive) -> int64_t {
        DiskFree f;
        if (!get_empty_disk_free(drive, &f)) return -1;
        return int64_t{f.available_clusters} * f.bytes_per_sector * f.sectors_per_cluster;
    };
    const int64_t image_360k = static_cast<int64_t>(fat_fresh_free_bytes(368640));
    const int64_t image_720k = static_cast<int64_t>(fat_fresh_free_bytes(737280));
    std::string error;
    auto format = [&](const char* name, uint64_t bytes) {
        ASSERT_TRUE(fat_format_image(host(name), bytes, &error)) << error;
    };

    mount(1, "PLAIN");
    EXPECT_EQ(empty(1), -1);
    ASSERT_TRUE(set_drive_capacity(1, 360 * 1024, &error)) << error;
    file("PLAIN/X.DAT", std::string(5000, 'x')); // what is on the disk now does not count
    EXPECT_EQ(empty(1), 368640);
    format("ONE.IMG", 368640);
    ASSERT_TRUE(mount_drive(4, host("ONE.IMG"), &error)) << error;
    EXPECT_EQ(empty(4), -1);
    EXPECT_EQ(empty(5), -1); // no drive
    EXPECT_EQ(empty(0), -1); // the current drive, C:, is not mounted either

    series(B, host("P%d"));
    series(3, host("D%d.IMG"));
    ASSERT_TRUE(changer_set_media_size(B, 360 * 1024, &error)) << error;
    ASSERT_TRUE(changer_set_media_size(3, 360 * 1024, &error)) << error;
    format("D1.IMG", 1474560); // made by the user, larger than the pattern's
    load();
    EXPECT_EQ(empty(B), 368640);
    EXPECT_EQ(empty(3), static_cast<int64_t>(fat_fresh_free_bytes(1474560)));
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(empty(B), 368640);
    EXPECT_EQ(empty(3), image_360k);

    changer_reset();
    format("L1.IMG", 737280);
    format("L2.IMG", 368640);
    series(B, host("L1.IMG") + "," + host("L2.IMG"));
    load();
    EXPECT_EQ(empty(B), image_720k);
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(empty(B), image_360k); // the larger one cannot come back

    changer_reset();
    dir("F1");
    series(B, host("F1") + "," + host("L2.IMG"));
    load();
    EXPECT_EQ(empty(B), -1);
    ASSERT_TRUE(changer_set_capacity(B, 720 * 1024, &error)) << error;
    load();
    EXPECT_EQ(empty(B), 737280);
}

TEST_F(Changer, HintShowsNoControlCharacters) {
    dir("D1");
    dir("D\x1b[2J");
    series(B, host("D1") + "," + host("D\x1b[2J"));
    load();
    EXPECT_EQ(changer_hint(), "Ctrl+F4 next disk: B: D?[2J");
}

TEST_F(Changer, WithoutASeriesCtrlF4IsAnOrdinaryKey) {
    mount(B, "B");
    EXPECT_EQ(changer_hint(), "");
    EXPECT_EQ(read_keys({CHANGER_KEY_WORD}, 1), std::vector<uint16_t>{CHANGER_KEY_WORD});
}

// --- Start-up options -----------------------------------------------------------------------

int entry_status(int, char**) {
    return 0;
}

struct Start {
    int status = -1;
    std::string err;
};

Start start(const std::string& top, std::vector<std::string> args) {
    throw_on_exit();
    args.insert(args.begin(), "rudivezu");
    args.push_back("A:X");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Start run;
    char* before = ::getcwd(nullptr, 0);
    EXPECT_EQ(::chdir(top.c_str()), 0);
    testing::internal::CaptureStderr();
    try {
        platform_main(static_cast<int>(args.size()), argv.data(), entry_status);
    } catch (const ProgramExit& e) {
        run.status = e.status;
    }
    run.err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(::chdir(before), 0);
    std::free(before);
    return run;
}

TEST_F(Changer, OptionsMountTheFirstMediumOfASeries) {
    dir("L1");
    dir("L2");
    Start run = start(top, {"--series", "A:=P%02d", "--media-size", "A:=360K", "--series",
                            "B:=L1,L2", "--capacity", "B:=720K"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(exists("P01"));
    EXPECT_EQ(total_bytes(1), 368640u);
    EXPECT_EQ(total_bytes(B), 737280u);
    EXPECT_TRUE(changer_after_key(CHANGER_KEY_WORD));
    EXPECT_EQ(total_bytes(B), 737280u);
}

TEST_F(Changer, BadSeriesOptionsEndTheRunNamingTheOption) {
    struct {
        std::vector<std::string> args;
        const char* option;
    } const cases[] = {
        {{"--series", "B:=P%s"}, "--series"},
        {{"--series", "F:=P%d"}, "--series"},
        {{"--series", "B"}, "--series"},
        {{"--series", "B:=P%02d"}, "--series"},                             // no size
        {{"--series", "B:=MISSING"}, "--series"},                           // not there
        {{"--series", "B:=FILE"}, "--series"},                              // no medium
        {{"--media-size", "B:=360K"}, "--media-size"},                      // no pattern
        {{"--series", "B:=L1", "--media-size", "B:=360K"}, "--media-size"}, // a list
        {{"--series", "B:=P%d", "--media-size", "B:=1X"}, "--media-size"},
        {{"--series", "B:=P%d", "--media-size", "B:=100"}, "--media-size"},
        {{"--series", "B:=P%d.IMG", "--media-size", "B:=1000"}, "--media-size"}, // no FAT layout
        {{"--series", "B:=P%d", "--media-size", "B:=360K", "--capacity", "B:=1M"}, "--series"},
        {{"--series", "B:=L1", "--drive", "B:=L1"}, "--drive"},
        {{"--drive", "B:=L1", "--series", "B:=L1"}, "--series"},
        {{"--series", "B:=L1", "--series", "B:=L1"}, "--series"},
    };
    dir("L1");
    file("FILE", "keep");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        changer_reset();
        unmount_all_drives();
        Start run = start(top, c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(std::string("rudivezu: ") + c.option + ": ", 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    EXPECT_FALSE(exists("P1"));
    EXPECT_EQ(content("FILE"), "keep");
}

} // namespace
