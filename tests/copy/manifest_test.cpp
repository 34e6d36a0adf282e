// The manifest's lines: exactly its keys for a file copied, failed, larger than an empty disk or
// taken off the list, host names that are not UTF-8 shown with U+FFFD and their bytes in hex, and
// strings that stay valid JSON whatever their bytes.
#include "platform/manifest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "copy/transfer.h"
#include "fixup/list_screens.h"
#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "plan/file_list.h"
#include "platform/disk.h"
#include "platform/disk/fat_format.h"
#include "platform/disk/long_name_targets.h"
#include "platform/drives.h"
#include "support/key_script.h"

namespace {

class Manifest : public CopierRun {
  protected:
    std::string file;
    void SetUp() override {
        CopierRun::SetUp();
        file = (root / "manifest.jsonl").string();
        std::string error;
        ASSERT_TRUE(manifest_open(file, &error)) << error;
    }
    void TearDown() override {
        manifest_close();
        CopierRun::TearDown();
    }
    std::string lines() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST(ManifestText, JsonStringsStayValidWhateverTheirBytes) {
    struct Case {
        std::string text, json;
        bool valid;
    } cases[] = {
        {"Read me.txt", "\"Read me.txt\"", true},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\"", true},
        {"a\"b\\c", "\"a\\\"b\\\\c\"", true},
        {"tab\there", "\"tab\\u0009here\"", true},
        {"bad\xFFname", "\"bad\xEF\xBF\xBDname\"", false},
        {"cut\xC3", "\"cut\xEF\xBF\xBD\"", false},                           // a sequence cut short
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},                 // an overlong slash
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false}, // a surrogate
    };
    for (const Case& c : cases) {
        bool valid = !c.valid;
        EXPECT_EQ(json_string(c.text, &valid), c.json) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
}

TEST_F(Manifest, ALineForEveryFileCopiedOrNot) {
    put(1, "Quarterly Report.docx", "report");
    put(1, std::string("bad\xFF.txt"), "x");
    copy_one_file("A:QUARTE~1.DOC", "B:QUARTE~1.DOC", COPY_CREATE);
    copy_one_file("A:BAD~1.TXT", "B:\\NODIR\\BAD~1.TXT", COPY_CREATE);
    note_not_copied("A:BIG.DAT", "B:BIG.DAT", 5000000, "larger than an empty disk");
    EXPECT_EQ(lines(),
              "{\"source_host\":\"Quarterly Report.docx\",\"source\":\"A:QUARTE~1.DOC\","
              "\"target\":\"B:QUARTE~1.DOC\",\"drive\":\"B:\",\"medium\":null,\"bytes\":6,"
              "\"long_name\":null,\"whole\":true,\"reason\":null}\n"
              "{\"source_host\":\"bad\xEF\xBF\xBD.txt\",\"source_host_hex\":\"626164ff2e747874\","
              "\"source\":\"A:BAD~1.TXT\",\"target\":\"B:\\\\NODIR\\\\BAD~1.TXT\",\"drive\":\"B:\","
              "\"medium\":null,\"bytes\":1,\"long_name\":null,\"whole\":false,"
              "\"reason\":\"cannot be opened\"}\n"
              "{\"source_host\":null,\"source\":\"A:BIG.DAT\",\"target\":\"B:BIG.DAT\","
              "\"drive\":\"B:\",\"medium\":null,\"bytes\":5000000,\"long_name\":null,"
              "\"whole\":false,\"reason\":\"larger than an empty disk\"}\n");
}

// The host name is the path below the drive's root, its directory included; an image's file has
// none.
TEST_F(Manifest, TheSourceHostNameHoldsItsDirectoryAndIsNullOnAnImage) {
    put(1, "sub/Long Name.txt", "long");
    copy_one_file("A:\\SUB\\LONGNA~1.TXT", "B:LONGNA~1.TXT", COPY_CREATE);
    std::string error;
    const std::string image = (root / "a.img").string();
    ASSERT_TRUE(fat_format_image(image, 368640, &error)) << error;
    ASSERT_TRUE(mount_drive(1, image, &error)) << error;
    copy_one_file("B:LONGNA~1.TXT", "A:COPY.TXT", COPY_CREATE);
    copy_one_file("A:COPY.TXT", "B:BACK.TXT", COPY_CREATE);
    const std::string text = lines();
    EXPECT_NE(
        text.find(
            "{\"source_host\":\"sub/Long Name.txt\",\"source\":\"A:\\\\SUB\\\\LONGNA~1.TXT\""),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find("{\"source_host\":null,\"source\":\"A:COPY.TXT\",\"target\":\"B:BACK.TXT\""),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("\"whole\":false"), std::string::npos) << text;
}

// The line names the file that the search found and the copy read, even where its 8.3 name has
// come to stand for another file by then.
TEST_F(Manifest, TheSourceHostNameIsTheFileFoundAndCopied) {
    put(1, "Long Name X.txt", "found");
    FindRecord record;
    ASSERT_EQ(find_first_only("A:LONGNA~1.TXT", &record, 0), 0);
    put(1, "Long Name A.txt", "another"); // sorts first: LONGNA~1.TXT is its alias now
    copy_one_file("A:LONGNA~1.TXT", "B:LONGNA~1.TXT", COPY_CREATE, false, &record.found);
    EXPECT_EQ(get(2, "LONGNA~1.TXT"), "found");
    EXPECT_NE(lines().find("{\"source_host\":\"Long Name X.txt\",\"source\":\"A:LONGNA~1.TXT\","
                           "\"target\":\"B:LONGNA~1.TXT\",\"drive\":\"B:\",\"medium\":null,"
                           "\"bytes\":5,"),
              std::string::npos)
        << lines();
}

// The long name is what a reader of long names shows for the target: its long-name slots, also
// where they differ from the 8.3 name in case alone, or the case that the case bits give; null
// only where the reader shows the 8.3 name itself.
TEST_F(Manifest, TheLongNameIsTheNameALongNameReaderShows) {
    std::string error;
    const std::string image = (root / "b.img").string();
    ASSERT_TRUE(fat_format_image(image, 368640, &error)) << error;
    ASSERT_TRUE(mount_drive(2, image, &error)) << error;
    drives_set_long_names(true);
    const struct {
        const char *host, *name83, *long_name;
    } cases[] = {
        {"Makefile", "MAKEFILE", "\"Makefile\""},
        {"ReadMe.txt", "README.TXT", "\"ReadMe.txt\""},
        {"notes.txt", "NOTES.TXT", "\"notes.txt\""}, // the case bits
        {"Quarterly Report.docx", "QUARTE~1.DOC", "\"Quarterly Report.docx\""},
        {"PLAIN.TXT", "PLAIN.TXT", "null"},
    };
    for (const auto& c : cases) {
        put(1, c.host, "x");
        copy_one_file(("A:" + std::string(c.name83)).c_str(),
                      ("B:" + std::string(c.name83)).c_str(), COPY_CREATE, true);
    }
    drives_set_long_names(false);
    std::istringstream text(lines());
    std::string line;
    for (const auto& c : cases) {
        ASSERT_TRUE(std::getline(text, line)) << c.host;
        EXPECT_NE(line.find(std::string("\"long_name\":") + c.long_name + ",\"whole\":true"),
                  std::string::npos)
            << line;
    }
}

TEST_F(Manifest, AFileTakenOffTheListHasNoTarget) {
    std::snprintf(job.source_drive, sizeof job.source_drive, "A:");
    std::snprintf(job.dest_drive, sizeof job.dest_drive, "B:");
    add_file_entry(&job.source_list, "ONE.TXT", 100);
    add_file_entry(&job.source_list, "TWO.TXT", 200);
    const uint16_t keys[] = {0x4DE0, 0x3C00, 0x011B}; // right, F2, ESC
    keyboard_script(keys, 3);
    edit_source_list();
    EXPECT_EQ(lines(), "{\"source_host\":null,\"source\":\"A:TWO.TXT\",\"target\":null,"
                       "\"drive\":\"B:\",\"medium\":null,\"bytes\":200,\"long_name\":null,"
                       "\"whole\":false,\"reason\":\"taken off the list\"}\n");
}

TEST_F(Manifest, AJobAbortedFromTheMenuListsItsFilesNotCopied) {
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 160 * 1024, &error)) << error;
    put(1, "BIG.DAT", std::string(200 * 1024, 'b'));
    const uint16_t esc[] = {0x011B};
    keyboard_script(esc, 1);
    EXPECT_EQ(run({"A:BIG.DAT", "B:"}), 0);
    EXPECT_EQ(lines(), "{\"source_host\":\"BIG.DAT\",\"source\":\"A:BIG.DAT\",\"target\":null,"
                       "\"drive\":\"B:\",\"medium\":null,\"bytes\":204800,\"long_name\":null,"
                       "\"whole\":false,\"reason\":\"copy aborted\"}\n");
}

} // namespace
