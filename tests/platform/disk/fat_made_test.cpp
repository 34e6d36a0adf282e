// What the images a run makes carry beyond their layout, and what new entries on them carry: a
// volume serial of each image's own, the volume label in the boot sector and the root directory,
// labels checked against every number of a series, and creation and access dates on new entries.
// A run that fails takes away the media it made and wrote nothing on, and nothing else.
#include "fat_fixture.h"

#include <cstring>
#include <set>
#include <sys/stat.h>

#include "platform/disk.h"
#include "platform/disk/file_time.h"
#include "platform/disk/made_media.h"
#include "platform/disk/volume_label.h"
#include "platform/io/exit_path.h"
#include "support/test_support.h"

namespace {

uint32_t serial_of(const std::vector<uint8_t>& boot) {
    return boot[39] | boot[40] << 8 | boot[41] << 16 | uint32_t{boot[42]} << 24;
}

TEST_F(FatImages, EveryImageMadeHasASerialOfItsOwn_AndTheLabelInBothPlaces) {
    std::string error;
    ASSERT_TRUE(set_fixed_copy_time("1700000000", &error)) << error;
    std::set<uint32_t> serials;
    for (int i = 0; i < 5; ++i) {
        const std::string img = host("S" + std::to_string(i) + ".IMG");
        ASSERT_TRUE(fat_format_image(img, 368640, i == 0 ? "" : "SET " + std::to_string(i), &error))
            << error;
        serials.insert(serial_of(peek(img, 0, 64)));
        expect_sound(img);
    }
    clear_fixed_copy_time();
    EXPECT_EQ(serials.size(), 5u);
    std::string out;
    sh("mlabel -i " + q(host("S0.IMG")) + " -s ::", &out);
    EXPECT_NE(out.find("has no label"), std::string::npos) << out;
    const std::vector<uint8_t> boot = peek(host("S3.IMG"), 43, 11);
    EXPECT_EQ(std::string(boot.begin(), boot.end()), "SET 3      ");
    // The label's entry is the root directory's first slot (a 360K root starts at sector 5).
    const std::vector<uint8_t> entry = peek(host("S3.IMG"), 5 * 512, 32);
    EXPECT_EQ(std::string(entry.begin(), entry.begin() + 11), "SET 3      ");
    EXPECT_EQ(entry[11], 0x08);
    sh("mlabel -i " + q(host("S3.IMG")) + " -s ::", &out);
    EXPECT_NE(out.find("Volume label is SET 3"), std::string::npos) << out;
    // The label takes a root slot: the rest still hold files, and the label is no file.
    mount_image(1, host("S3.IMG"));
    ASSERT_EQ(write_file("A:ONE.TXT", "one"), 0);
    EXPECT_EQ(mtype(host("S3.IMG"), "ONE.TXT"), "one");
    expect_sound(host("S3.IMG"));
}

int ended_with(int status) {
    try {
        exit_program(status);
    } catch (const ProgramExit& e) {
        return e.status;
    }
    return -1;
}

TEST_F(FatImages, AFailedEndTakesAwayTheMediaMadeThatHoldNothing_AndNothingElse) {
    throw_on_exit();
    std::string error;
    MediumOptions hard_disk;
    hard_disk.partitioned = true;
    auto made = [&](const std::string& name, const std::string& label = "",
                    const MediumOptions& options = MediumOptions{}) {
        const uint64_t bytes = options.partitioned ? 2 << 20 : 368640;
        ASSERT_TRUE(fat_format_image(host(name), bytes, label, &error, nullptr, options)) << error;
        made_medium_add(host(name));
    };
    made("FRESH.IMG", "FRESH");
    made("HARD.IMG", "", hard_disk); // its file system in its partition
    made("FILE.IMG");
    mount_image(1, host("FILE.IMG"));
    ASSERT_EQ(write_file("A:EMPTY.TXT", ""), 0);
    made("HARDFILE.IMG", "", hard_disk);
    mount_image(3, host("HARDFILE.IMG"));
    ASSERT_EQ(write_file("C:EMPTY.TXT", ""), 0);
    made("DIR.IMG");
    mount_image(2, host("DIR.IMG"));
    ASSERT_EQ(make_directory("B:\\SUB", 1700000000), 0);
    made("GONE.IMG"); // removed by the user, and another image put there under its name
    ASSERT_EQ(::unlink(host("GONE.IMG").c_str()), 0);
    ASSERT_TRUE(fat_format_image(host("GONE.IMG"), 368640, &error)) << error;
    ASSERT_EQ(::mkdir(host("EMPTY").c_str(), 0777), 0);
    made_medium_add(host("EMPTY"));
    ASSERT_EQ(::mkdir(host("FULL").c_str(), 0777), 0);
    made_medium_add(host("FULL"));
    file("FULL/X", "x");

    // A normal end, and one whole but for some files, keep everything.
    EXPECT_EQ(ended_with(0), 0);
    EXPECT_EQ(ended_with(STATUS_NOT_WHOLE), STATUS_NOT_WHOLE);
    EXPECT_TRUE(exists("FRESH.IMG") && exists("HARD.IMG") && exists("EMPTY"));
    EXPECT_EQ(ended_with(1), 1);
    for (const char* name : {"FRESH.IMG", "HARD.IMG", "EMPTY"})
        EXPECT_FALSE(exists(name)) << name;
    for (const char* name : {"FILE.IMG", "HARDFILE.IMG", "DIR.IMG", "GONE.IMG", "FULL/X"})
        EXPECT_TRUE(exists(name)) << name;
}

TEST(VolumeLabel, IsCheckedAgainstTheLargestNumber_AndFormattedUpperCased) {
    const struct {
        const char* text;
        int largest;
        bool good;
    } cases[] = {
        {"rbdisk%d", 99999, true},  {"rbdisk_%d", 99999, false},
        {"rbdisk_%d", 9999, true},  {"disk %03d", 999, true},
        {"A B", 1, true},           {"%d%d", 1, false},
        {"disk %s", 1, false},      {"100%%", 1, true},
        {"100%", 1, false},         {"", 1, false},
        {" lead", 1, false},        {"a*b", 1, false},
        {"a.b", 1, false},          {"caf\xc3\xa9", 1, false},
        {"twelve chars", 1, false},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(volume_label_check(c.text, c.largest, &error), c.good) << c.text;
        EXPECT_EQ(error.empty(), c.good) << c.text;
    }
    EXPECT_EQ(volume_label_of("disk %03d", 7), "DISK 007");
    EXPECT_EQ(volume_label_of("100%%", 7), "100%");
    EXPECT_EQ(volume_label_of("", 7), "");
}

TEST_F(FatImages, ANewEntryGetsItsCreationAndAccessDates_AnOldOneKeepsItsOwn) {
    std::string img = image("d.img", 1440);
    put(img, "OLD.TXT", "old");
    patch(img, FLOPPY_ROOT + 13, std::vector<uint8_t>(7, 0)); // creation and access left 0
    mount_image(1, img);
    ASSERT_EQ(write_file("A:NEW.TXT", "new"), 0);
    ASSERT_EQ(write_file("A:OLD.TXT", "replaced"), 0);
    ASSERT_EQ(make_directory("A:\\DIR", -1), 0);
    const std::vector<uint8_t> old_entry = peek(img, FLOPPY_ROOT, 32);
    ASSERT_EQ(std::memcmp(old_entry.data(), "OLD     TXT", 11), 0);
    EXPECT_EQ(std::vector<uint8_t>(old_entry.begin() + 13, old_entry.begin() + 20),
              std::vector<uint8_t>(7, 0));
    // A new file, a new directory, and the "." and ".." in the directory's first cluster.
    const std::vector<uint8_t> dir = peek(img, FLOPPY_ROOT + 2 * 32, 32);
    ASSERT_EQ(std::memcmp(dir.data(), "DIR        ", 11), 0);
    const long cluster = FLOPPY_DATA + (dir[26] + 256 * dir[27] - 2) * 512;
    const struct {
        long at;
        const char* name;
    } made[] = {{FLOPPY_ROOT + 32, "NEW     TXT"},
                {FLOPPY_ROOT + 64, "DIR        "},
                {cluster, ".          "},
                {cluster + 32, "..         "}};
    for (const auto& m : made) {
        SCOPED_TRACE(m.name);
        const std::vector<uint8_t> e = peek(img, m.at, 32);
        ASSERT_EQ(std::memcmp(e.data(), m.name, 11), 0);
        EXPECT_NE(e[24] | e[25], 0);
        EXPECT_EQ(e[13], 0);
        EXPECT_EQ(std::vector<uint8_t>(e.begin() + 14, e.begin() + 18),
                  std::vector<uint8_t>(e.begin() + 22, e.begin() + 26)); // creation = write
        EXPECT_EQ(std::vector<uint8_t>(e.begin() + 18, e.begin() + 20),
                  std::vector<uint8_t>(e.begin() + 24, e.begin() + 26)); // access date = write date
    }
    expect_sound(img);
}

} // namespace
