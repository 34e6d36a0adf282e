// Long names on images through the drive table: read from what mtools wrote, written so that
// mtools and fsck.fat read them, replaced by their long name, and refused where the directory has
// no room for every slot of a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fat_fixture.h"
#include "platform/disk.h"
#include "platform/disk/fat_long_name.h"
#include "platform/disk/long_name_targets.h"
#include "platform/drives.h"
#include "platform/names/unicode.h"

namespace {

class LongNames : public FatImages {
  protected:
    void TearDown() override {
        drives_set_long_names(false);
        FatImages::TearDown();
    }

    // Copies SOURCE onto TARGET as a plan that keeps the file's own name does; the path written,
    // or "" when no target opened.
    static std::string copy_named(const char* source, const char* target) {
        Stream in = open_stream(source, "rb");
        int onto_itself = 0;
        char written[160];
        Stream out =
            open_named_target_stream(target, source, &in, &onto_itself, written, sizeof written);
        if (!stream_is_open(&out)) {
            close_stream(&in);
            return "";
        }
        unsigned char c;
        while (read_byte(&in, &c) == 1)
            write_byte(&out, c);
        close_stream(&in);
        EXPECT_EQ(close_stream(&out), 0);
        return written;
    }

    // The long name of NAME in the root of image IMG as the image code reads it, or "-".
    static std::string long_name_of(const std::string& img, const std::string& name) {
        std::string error;
        auto v = fat_open_volume(img, &error);
        std::u16string units;
        std::string utf8;
        if (!v || !fat_long_name(*v, 0, name, &units)) return "-";
        return utf16_to_utf8(units, &utf8) ? utf8 : "?";
    }
};

} // namespace

TEST_F(LongNames, ReadFromValidSlotsAndCaseBitsOnly) {
    std::string img = image("a.img", 1440);
    put(img, "Long File Name.txt", "long");
    put(img, "lower.txt", "l");
    put(img, "UPPER.TXT", "u");
    EXPECT_EQ(long_name_of(img, "LONGFI~1.TXT"), "Long File Name.txt");
    EXPECT_EQ(long_name_of(img, "LOWER.TXT"), "lower.txt");
    EXPECT_EQ(long_name_of(img, "UPPER.TXT"), "-");
    // A slot whose check sum is another entry's belongs to no file: the name is not read.
    std::vector<uint8_t> sum = peek(img, FLOPPY_ROOT + 13, 1);
    patch(img, FLOPPY_ROOT + 13, {static_cast<uint8_t>(sum[0] + 1)});
    EXPECT_EQ(long_name_of(img, "LONGFI~1.TXT"), "-");
}

TEST_F(LongNames, WrittenAsMtoolsReadsThemAndReplacedByTheirLongName) {
    std::string img = image("b.img", 1440);
    file("a/Quarterly Report 2024.docx", "2024");
    file("a/readme.txt", "r");
    file("a/ReadMe2.txt", "R");
    file("a/caf\xC3\xA9.txt", "c");
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    EXPECT_EQ(copy_named("A:QUARTE~1.DOC", "B:QUARTE~1.DOC"), "B:QUARTE~1.DOC");
    EXPECT_EQ(copy_named("A:README.TXT", "B:README.TXT"), "B:README.TXT");
    EXPECT_EQ(copy_named("A:README2.TXT", "B:README2.TXT"), "B:README2.TXT");
    EXPECT_EQ(copy_named("A:CAF~1.TXT", "B:CAF~1.TXT"), "B:CAF~1.TXT");
    drives_forget_media();
    EXPECT_EQ(mdir(img), (std::vector<std::string>{"Quarterly Report 2024.docx", "readme.txt",
                                                   "ReadMe2.txt", "caf\xC3\xA9.txt"}));
    expect_sound(img);
    // Another report that takes the same alias on its own folder gets the next one here; copied
    // again, each replaces its own file and never the other.
    file("a2/Quarterly Report 2025.docx", "2025");
    mount(3, "a2");
    EXPECT_EQ(copy_named("C:QUARTE~1.DOC", "B:QUARTE~1.DOC"), "B:QUARTE~2.DOC");
    file("a/Quarterly Report 2024.docx", "2024 again");
    EXPECT_EQ(copy_named("A:QUARTE~1.DOC", "B:QUARTE~1.DOC"), "B:QUARTE~1.DOC");
    EXPECT_EQ(copy_named("C:QUARTE~1.DOC", "B:QUARTE~1.DOC"), "B:QUARTE~2.DOC");
    drives_forget_media();
    EXPECT_EQ(mdir(img).size(), 5u);
    EXPECT_EQ(mtype(img, "Quarterly Report 2024.docx"), "2024 again");
    EXPECT_EQ(mtype(img, "Quarterly Report 2025.docx"), "2025");
    expect_sound(img);
    // Deleted, a file takes its long name along.
    EXPECT_EQ(delete_file("B:QUARTE~1.DOC"), 0);
    drives_forget_media();
    EXPECT_EQ(mdir(img).size(), 4u);
    expect_sound(img);
}

TEST_F(LongNames, ADirectoryWithoutRoomForEverySlotIsFull) {
    // A root of 16 entries with 14 taken: a name of two slots and its entry do not fit, an 8.3
    // name does; written under its alias alone, the long-named file fits too.
    std::string img = image("c.img", 1440, "-r 16");
    for (int i = 0; i < 14; ++i)
        put(img, "F" + std::to_string(i) + ".TXT", "f");
    {
        std::string error;
        auto v = fat_open_volume(img, &error);
        ASSERT_TRUE(v) << error;
        EXPECT_TRUE(fat_directory_room(*v, 0, 1));
        EXPECT_FALSE(fat_directory_room(*v, 0, 2));
    }
    file("a/A Rather Long Name.txt", "long");
    file("a/SHORT.TXT", "s");
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    EXPECT_EQ(copy_named("A:ARATHE~1.TXT", "B:ARATHE~1.TXT"), "");
    drives_forget_media();
    expect_sound(img);
    EXPECT_EQ(mdir(img).size(), 14u);
    drives_set_long_names(false);
    EXPECT_EQ(copy_named("A:ARATHE~1.TXT", "B:ARATHE~1.TXT"), "B:ARATHE~1.TXT");
    EXPECT_EQ(copy_named("A:SHORT.TXT", "B:SHORT.TXT"), "B:SHORT.TXT");
    EXPECT_EQ(copy_named("A:SHORT.TXT", "B:SHORT2.TXT"), "");
}

TEST_F(LongNames, SubdirectoriesGrowForAllTheSlotsOfAName) {
    // 16 entries a cluster: a name of 255 units takes 20 slots and its entry, across clusters.
    std::string img = image("d.img", 1440);
    mtools("mmd", img, "::SUB");
    for (int i = 0; i < 12; ++i)
        put(img, "SUB/F" + std::to_string(i) + ".TXT", "f");
    std::string name = std::string(251, 'n') + ".txt";
    file("a/" + name, "long");
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    EXPECT_EQ(copy_named("A:NNNNNN~1.TXT", "B:\\SUB\\NNNNNN~1.TXT"), "B:\\SUB\\NNNNNN~1.TXT");
    drives_forget_media();
    EXPECT_EQ(mdir(img, "SUB").back(), name);
    expect_sound(img);
}

TEST_F(LongNames, ALongNameThatIsNoSafeHostNameIsNotUsedOnTheHost) {
    struct Case {
        const char* what;
        const char* name;                // as mtools writes it
        std::vector<uint8_t> first_unit; // patched over the name's first UTF-16 unit, if any
        const char* host;                // the host file made; nullptr: the 8.3 name
    };
    const Case cases[] = {
        {"a safe name", "good name.txt", {}, "good name.txt"},
        {"a control character", "xbad name.txt", {0x01, 0x00}, nullptr},
        {"a slash", "xbad name.txt", {'/', 0x00}, nullptr},
        {"an unpaired surrogate", "xbad name.txt", {0x00, 0xD8}, nullptr},
        {"a leading dot", ".dotted name.txt", {}, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string img = image("r" + std::to_string(++n) + ".img", 1440);
        put(img, c.name, "bytes");
        // The slot right before the entry holds the name's first 13 units.
        long first_slot = FLOPPY_ROOT + 32 * ((std::string(c.name).size() + 12) / 13 - 1);
        if (!c.first_unit.empty()) patch(img, first_slot + 1, c.first_unit);
        std::string back = "back" + std::to_string(n);
        mount(2, back);
        mount_image(1, img);
        std::vector<std::string> names = listing("A:*.*");
        ASSERT_EQ(names.size(), 1u);
        const std::string source = "A:" + names[0], target = "B:" + names[0];
        drives_set_long_names(true);
        testing::internal::CaptureStderr();
        EXPECT_EQ(copy_named(source.c_str(), target.c_str()), target);
        std::string said = testing::internal::GetCapturedStderr();
        std::string host = c.host ? c.host : names[0];
        EXPECT_EQ(content(back + "/" + host), "bytes") << host;
        EXPECT_EQ(said.find("--long-names: ") != std::string::npos, c.host == nullptr) << said;
        unmount_all_drives();
    }
}

TEST_F(LongNames, ANameThatMayNotBeALongNameNeverReplacesAnotherLongNamedFile) {
    std::string img = image("e.img", 1440);
    file("c/b a d.txt", "one");
    file("c/b a  d.txt", "two");
    file("a/bad\xFF.txt", "mine"); // no UTF-8: its alias on its folder is BAD~1.TXT, as is
                                   // "b a  d.txt"'s, the first in byte order, on c
    mount(3, "c");
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    EXPECT_EQ(copy_named("C:BAD~1.TXT", "B:BAD~1.TXT"), "B:BAD~1.TXT");
    EXPECT_EQ(copy_named("C:BAD~2.TXT", "B:BAD~2.TXT"), "B:BAD~2.TXT");
    testing::internal::CaptureStderr();
    // BAD~1.TXT is the file of another long name: a free alias is taken, with no long name.
    EXPECT_EQ(copy_named("A:BAD~1.TXT", "B:BAD~1.TXT"), "B:BAD~3.TXT");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not valid UTF-8"), std::string::npos);
    drives_forget_media();
    EXPECT_EQ(mdir(img), (std::vector<std::string>{"b a  d.txt", "b a d.txt", "BAD~3.TXT"}));
    EXPECT_EQ(mtype(img, "b a  d.txt"), "two");
    EXPECT_EQ(mtype(img, "BAD~3.TXT"), "mine");
    expect_sound(img);
}

TEST_F(LongNames, OfNamesThatDifferInCaseAloneTheFirstKeepsItsLongName) {
    // Long names compare without case: the other twin is written under its alias, with no long
    // name, and neither copy replaces the other, the first run or the next.
    std::string img = image("f.img", 1440);
    file("a/Quarterly Report.docx", "first");
    file("a/quarterly report.docx", "second");
    file("a/README.TXT", "upper");
    file("a/readme.txt", "lower");
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    for (int run = 0; run < 2; ++run) {
        testing::internal::CaptureStderr();
        for (const char* name : {"QUARTE~1.DOC", "QUARTE~2.DOC", "README.TXT", "README~1.TXT"}) {
            std::string source = std::string("A:") + name, target = std::string("B:") + name;
            EXPECT_EQ(copy_named(source.c_str(), target.c_str()), target);
        }
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("A:QUARTE~2.DOC: 'quarterly report.docx': its long name differs in"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("A:README~1.TXT: 'readme.txt'"), std::string::npos) << said;
    }
    drives_forget_media();
    EXPECT_EQ(mdir(img), (std::vector<std::string>{"Quarterly Report.docx", "QUARTE~2.DOC",
                                                   "README.TXT", "README~1.TXT"}));
    EXPECT_EQ(mtype(img, "QUARTE~2.DOC"), "second");
    EXPECT_EQ(mtype(img, "README.TXT"), "upper");
    expect_sound(img);
}

TEST_F(LongNames, ADirectoryMadeUnderItsLongNameIsFoundByItAgain) {
    // mtools took SUBDIR~1 for another long name first: the new directory takes the next alias,
    // a second making finds it by its long name in any case, and a file of that name is in the way.
    std::string img = image("e.img", 1440);
    mtools("mmd", img, "'::Sub Dirt'");
    put(img, "Taken Name", "t");
    file("a/x", "x");
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    char made[13];
    EXPECT_EQ(make_named_directory("B:\\SUBDIR~1", -1, 1, "Sub Dir", nullptr, made), 0);
    EXPECT_STREQ(made, "SUBDIR~2");
    EXPECT_EQ(make_named_directory("B:\\SUBDIR~1", -1, 1, "SUB DIR", nullptr, made), 0);
    EXPECT_STREQ(made, "SUBDIR~2");
    EXPECT_EQ(make_named_directory("B:\\TAKENN~1", -1, 1, "taken name", nullptr, made), 5);
    drives_forget_media();
    std::vector<std::string> listed = mdir(img);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Sub Dir/"), 1) << listed.size();
    expect_sound(img);
}

TEST_F(LongNames, ATargetsNewEntriesCountItsLongNameSlots) {
    std::string img = image("f.img", 1440);
    file("a/A Rather Long Name.txt", "long");
    file("a/SHORT.TXT", "s");
    mount(1, "a");
    mount_image(2, img);
    EXPECT_EQ(target_new_entries("B:ARATHE~1.TXT", "A:ARATHE~1.TXT"), 1u);
    drives_set_long_names(true);
    EXPECT_EQ(target_new_entries("B:ARATHE~1.TXT", "A:ARATHE~1.TXT"), 3u);
    EXPECT_EQ(target_new_entries("B:SHORT.TXT", "A:SHORT.TXT"), 1u);
    EXPECT_EQ(copy_named("A:ARATHE~1.TXT", "B:ARATHE~1.TXT"), "B:ARATHE~1.TXT");
    EXPECT_EQ(target_new_entries("B:ARATHE~1.TXT", "A:ARATHE~1.TXT"), 0u);
}

TEST_F(LongNames, ANewEntryNeverTakesOverTheSlotsOfAnEntryDeletedAlone) {
    // A writer that freed only the short entry of "Quarterly Report 2024.docx" left its two slots
    // live right before the freed place: the next entry there, whatever it is, has them freed
    // first, or an entry of the same 8.3 name (the same check sum) would take the long name over.
    enum Made { FILE, DIRECTORY, LONG_NAMED };
    const struct {
        Made made;
        const char* listed;
    } cases[] = {{FILE, "QUARTE~1.DOC"},
                 {DIRECTORY, "QUARTE~1.DOC/"},
                 {LONG_NAMED, "Another Long Name.txt"}};
    file("a/Another Long Name.txt", "other");
    mount(1, "a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        std::string img = image("g" + std::to_string(c.made) + ".img", 1440);
        put(img, "Quarterly Report 2024.docx", "");
        patch(img, FLOPPY_ROOT + 2 * 32, {0xE5});
        mount_image(2, img);
        drives_set_long_names(c.made == LONG_NAMED);
        switch (c.made) {
        case FILE:
            EXPECT_EQ(write_file("B:QUARTE~1.DOC", "q"), 0);
            break;
        case DIRECTORY:
            EXPECT_EQ(make_directory("B:\\QUARTE~1.DOC", -1), 0);
            break;
        case LONG_NAMED:
            EXPECT_EQ(copy_named("A:ANOTHE~1.TXT", "B:ANOTHE~1.TXT"), "B:ANOTHE~1.TXT");
            break;
        }
        drives_forget_media();
        EXPECT_EQ(mdir(img), std::vector<std::string>{c.listed});
        expect_sound(img);
    }
}

TEST_F(LongNames, ADirectorysNamesStayInStepOverARunThatAddsDeletesAndGrows) {
    // One run, the image never read afresh: names that join a subdirectory as it grows (five
    // names of three slots fill a 512-byte cluster), a delete, a copy again onto its own file and
    // a file put back into the freed place all see every name that the directory holds.
    std::string img = image("h.img", 1440);
    mtools("mmd", img, "::SUB");
    for (int i = 1; i <= 9; ++i)
        file("a/Report number " + std::to_string(i) + ".txt", std::to_string(i));
    mount(1, "a");
    mount_image(2, img);
    drives_set_long_names(true);
    auto alias = [](int i) { return "REPORT~" + std::to_string(i) + ".TXT"; };
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(copy_named(("A:" + alias(i)).c_str(), ("B:\\SUB\\" + alias(i)).c_str()),
                  "B:\\SUB\\" + alias(i));
    EXPECT_EQ(delete_file("B:\\SUB\\REPORT~2.TXT"), 0);
    EXPECT_EQ(target_new_entries("B:\\SUB\\REPORT~2.TXT", "A:REPORT~2.TXT"), 3u);
    EXPECT_EQ(target_new_entries("B:\\SUB\\REPORT~3.TXT", "A:REPORT~3.TXT"), 0u);
    // The ninth takes the alias that the delete freed; the third, copied again, its own file.
    EXPECT_EQ(copy_named("A:REPORT~9.TXT", "B:\\SUB\\REPORT~9.TXT"), "B:\\SUB\\REPORT~2.TXT");
    EXPECT_EQ(copy_named("A:REPORT~3.TXT", "B:\\SUB\\REPORT~3.TXT"), "B:\\SUB\\REPORT~3.TXT");
    EXPECT_EQ(copy_named("A:REPORT~2.TXT", "B:\\SUB\\REPORT~2.TXT"), "B:\\SUB\\REPORT~9.TXT");
    drives_forget_media();
    std::vector<std::string> listed = mdir(img, "SUB");
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (int i = 1; i <= 9; ++i)
        expected.push_back("Report number " + std::to_string(i) + ".txt");
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(mtype(img, "SUB/Report number 9.txt"), "9");
    EXPECT_EQ(mtype(img, "SUB/Report number 2.txt"), "2");
    expect_sound(img);
}
