// The directory services that a tree's copy uses, on a host folder and on an image alike: listing
// subdirectories (byte order, aliases after the files', no links, no dot names) and making a
// directory (dated, sound on the image, a name in the way, no room).
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fat_fixture.h"
#include "platform/disk.h"
#include "platform/drives.h"

namespace {

std::vector<std::string> subdirectories(const char* path) {
    std::vector<DirectoryRecord> found;
    DirectoryRecord self;
    std::vector<std::string> names;
    if (list_directories(path, &found, &self) != 0) return {"<failed>"};
    for (const DirectoryRecord& r : found)
        names.push_back(r.name);
    return names;
}

constexpr int64_t NOON_2001 = 978350400; // 2001-01-01 12:00:00 UTC

} // namespace

class DirectoryServices : public FatImages {};

TEST_F(DirectoryServices, HostSubdirectoriesInByteOrderWithAliasesAndNoLinksOrDotNames) {
    dir("a/zeta");
    dir("a/ALPHA");
    dir("a/long directory");
    dir("a/.dotdir");
    file("a/plain.txt", "x");
    ASSERT_EQ(::symlink("ALPHA", host("a/linked").c_str()), 0);
    mount(1, "a");
    EXPECT_EQ(subdirectories("A:"), (std::vector<std::string>{"ALPHA", "LONGDI~1", "ZETA"}));
    EXPECT_EQ(change_directory("A:\\LONGDI~1"), 0);
    // A linked directory is still reached by its name, as a flat copy's source.
    EXPECT_EQ(change_directory("A:\\LINKED"), 0);
}

// Files take their aliases first: a directory of the same stem never moves a file's alias, even
// one whose host name sorts before the file's.
TEST_F(DirectoryServices, DirectoryAliasesNeverMoveAFilesAlias) {
    file("a/report b", "the file");
    mount(1, "a");
    const std::vector<std::string> before = listing("A:*.*");
    ASSERT_EQ(before, std::vector<std::string>{"REPORT~1"});
    dir("a/report a");
    EXPECT_EQ(listing("A:*.*"), before);
    EXPECT_EQ(subdirectories("A:"), std::vector<std::string>{"REPORT~2"});
    file("a/report a/IN.TXT", "in");
    EXPECT_EQ(listing("A:\\REPORT~2\\*.*"), std::vector<std::string>{"IN.TXT"});
}

TEST_F(DirectoryServices, ImageSubdirectoriesInByteOrder) {
    std::string img = image("a.img", 360);
    mtools("mmd", img, "::ZED ::ALPHA ::ALPHA/INNER");
    put(img, "FILE.TXT", "x");
    mount_image(1, img);
    EXPECT_EQ(subdirectories("A:"), (std::vector<std::string>{"ALPHA", "ZED"}));
    EXPECT_EQ(subdirectories("A:\\ALPHA\\"), std::vector<std::string>{"INNER"});
}

// Making a directory: made and dated, found again when it is there, refused when a file has its
// name or the directory above is missing, on either medium.
TEST_F(DirectoryServices, MakeDirectoryOnAHostFolderAndOnAnImage) {
    std::string img = image("b.img", 360);
    put(img, "FILE", "in the way");
    mount(1, "a");
    file("a/FILE", "in the way");
    mount_image(2, img);
    for (const char* drive : {"A:", "B:"}) {
        SCOPED_TRACE(drive);
        const std::string d = drive;
        EXPECT_EQ(make_directory((d + "\\NEW").c_str(), NOON_2001), 0);
        EXPECT_EQ(make_directory((d + "\\NEW").c_str(), NOON_2001), 0);
        EXPECT_EQ(make_directory((d + "\\NEW\\INNER").c_str(), NOON_2001), 0);
        EXPECT_EQ(make_directory((d + "\\FILE").c_str(), NOON_2001), 5);
        EXPECT_EQ(make_directory((d + "\\NONE\\X").c_str(), NOON_2001), 3);
        EXPECT_EQ(write_file((d + "\\NEW\\INNER\\T.TXT").c_str(), "text"), 0);
        EXPECT_EQ(read_file((d + "\\NEW\\INNER\\T.TXT").c_str()), "text");
    }
    // A host folder dates a directory by its last change: its time is set again once it is filled.
    date_directory("A:\\NEW", NOON_2001);
    struct stat st;
    ASSERT_EQ(::stat(host("a/NEW").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mtime, NOON_2001);
    unmount_all_drives();
    expect_sound(img);
    EXPECT_EQ(mdir(img, "NEW"), (std::vector<std::string>{"INNER/"}));
    EXPECT_EQ(mtype(img, "NEW/INNER/T.TXT"), "text");
    std::string out;
    ASSERT_EQ(sh("mdir -i " + q(img) + " ::NEW/INNER", &out), 0) << out;
    EXPECT_NE(out.find(".            <DIR>"), std::string::npos) << out;
    EXPECT_NE(out.find("..           <DIR>"), std::string::npos) << out;
    EXPECT_NE(out.find("2001-01-01"), std::string::npos) << out;
}

// A directory is made under its literal 8.3 name, never through an alias: the long-named file
// whose alias that name was keeps its bytes and takes the next alias.
TEST_F(DirectoryServices, MakeDirectoryOnAHostFolderNeverGoesThroughAnAlias) {
    file("a/sub dir zed", "keep");
    mount(1, "a");
    ASSERT_EQ(listing("A:*.*"), std::vector<std::string>{"SUBDIR~1"});
    EXPECT_EQ(make_directory("A:\\SUBDIR~1", NOON_2001), 0);
    struct stat st;
    ASSERT_EQ(::stat(host("a/SUBDIR~1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(read_file("A:SUBDIR~2"), "keep");
}

// No room for a directory on an image: a full root, or no free cluster, is 82, and the image
// stays sound.
TEST_F(DirectoryServices, MakeDirectoryWithoutRoomOnAnImage) {
    std::string full_root = image("root.img", 160, "-r 16");
    std::string args;
    for (int i = 0; i < 16; i++)
        args += " ::D" + std::to_string(i);
    mtools("mmd", full_root, args);
    std::string no_cluster = image("clusters.img", 160);
    mount_image(1, full_root);
    mount_image(2, no_cluster);
    ASSERT_EQ(write_file("B:\\BIG.BIN", std::string(free_bytes(2), 'x')), 0);
    ASSERT_EQ(free_bytes(2), 0u);
    EXPECT_EQ(make_directory("A:\\MORE", NOON_2001), 82);
    EXPECT_EQ(make_directory("B:\\MORE", NOON_2001), 82);
    unmount_all_drives();
    expect_sound(full_root);
    expect_sound(no_cluster);
}
