// The copy driver: the 8.3 merge of names with patterns, and each of the five plans through real
// files, with the multiple-disk checks and the two parse failures.
#include "copy/copy_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "plan/source_list.h"
#include "platform/disk.h"

namespace {

TEST(TargetName, MergesIntoEightPlusThreePositions) {
    struct Case {
        const char* source;
        const char* pattern;
        const char* target;
    };
    const Case cases[] = {
        {"README", "*.BAK", "README.BAK"},
        {"LETTER.TXT", "*.BAK", "LETTER.BAK"},
        {"LETTERS.TXT", "?????2.*", "LETTE2.TXT"}, // the pattern's blanks blank the S
        {"LETTER.TXT", "*", "LETTER."},
        {"README", "????????.???", "README."},
        {"AB.TXT", "???X.*", "ABX.TXT"}, // the blank kept in position 3 is dropped
        {"AB.C", "X*.*", "XB.C"},
        {"LETTER.TXT", "ALL", "ALL."},
        {"LETTER.TXT", "ALLTOGETHER.TEXT", "ALLTOGET.TEX"},
    };
    for (const Case& c : cases) {
        ParsedName pattern;
        ASSERT_EQ(parse_file_name(c.pattern, &pattern, 0), 0) << c.pattern;
        char target[13];
        ASSERT_TRUE(target_name(c.source, &pattern, target));
        EXPECT_STREQ(target, c.target) << c.source << " " << c.pattern;
    }
}

class Plans : public CopierRun {
  protected:
    void SetUp() override {
        CopierRun::SetUp();
        put(1, "README", "readme");
        put(1, "LETTER.TXT", "letter");
        put(1, "B.TXT", "b");
        put(1, "C.TXT", "c");
    }
};

// Each plan through the whole entry: the files that the destination ends up holding.
TEST_F(Plans, EachPlanNamesAndFillsItsTargets) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::vector<std::string> args;
        Files before; // on B: before the run
        Files after;  // all of B: after it
    };
    const Case cases[] = {
        // 1: own names; a name without extension stays without '.'
        {{"A:*.*", "B:"},
         {},
         {{"B.TXT", "b"}, {"C.TXT", "c"}, {"LETTER.TXT", "letter"}, {"README", "readme"}}},
        {{"A:*.TXT", "B:*.*"},
         {{"B.TXT", "old"}},
         {{"B.TXT", "b"}, {"C.TXT", "c"}, {"LETTER.TXT", "letter"}}},
        // 5: pattern names
        {{"A:*.*", "B:????????.???"},
         {},
         {{"B.TXT", "b"}, {"C.TXT", "c"}, {"LETTER.TXT", "letter"}, {"README", "readme"}}},
        {{"A:*.TXT", "B:*"}, {}, {{"B", "b"}, {"C", "c"}, {"LETTER", "letter"}}},
        {{"A:*.*", "B:*.BAK"},
         {},
         {{"B.BAK", "b"}, {"C.BAK", "c"}, {"LETTER.BAK", "letter"}, {"README.BAK", "readme"}}},
        // 4: one plain target, created then appended, name used exactly as given
        {{"A:*.TXT", "B:ALL.TXT"}, {{"ALL.TXT", "old"}}, {{"ALL.TXT", "bcletter"}}},
        // 2: joined under the first (lowest) name, appended to what is there already
        {{"A:C.TXT", "+B.TXT", "B:"}, {{"B.TXT", "old:"}}, {{"B.TXT", "old:bc"}}},
        {{"A:C.TXT", "+LETTER.TXT", "+B.TXT", "B:*.*"}, {}, {{"B.TXT", "bcletter"}}},
        // 3: joined under a pattern name, created afresh, cut to 8.3 with the '.' always written
        {{"A:C.TXT", "+B.TXT", "B:ALL"}, {{"ALL", "old"}}, {{"ALL", "bc"}}},
        {{"A:C.TXT", "+B.TXT", "B:ALLTOGETHER.TXT"}, {}, {{"ALLTOGET.TXT", "bc"}}},
        {{"A:C.TXT", "+B.TXT", "B:*.OUT"}, {}, {{"B.OUT", "bc"}}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(host(2, ""));
        std::filesystem::create_directory(host(2, ""));
        for (const auto& [name, content] : c.before)
            put(2, name, content);
        reset_copy_job();
        out.clear();
        std::string what = c.args[0] + " " + c.args.back();
        ASSERT_EQ(run(c.args), 0) << what << out;
        Files after;
        for (const std::string& name : listing(2))
            after.emplace_back(name, get(2, name));
        EXPECT_EQ(after, c.after) << what << out;
    }
}

TEST_F(Plans, JoinedPlanPrintsEveryFileIntoTheOneTarget) {
    ASSERT_EQ(run({"A:C.TXT", "+B.TXT", "+LETTER.TXT", "B:ALL"}), 0);
    EXPECT_EQ(out, "\ncopy from A:B.TXT to B:ALL. done"
                   "\ncopy from A:C.TXT to B:ALL. done"
                   "\ncopy from A:LETTER.TXT to B:ALL. done"
                   "\n3 Files Copied");
}

// The one plain target is never parsed: it gets no '.', and a name too long for 8.3 is not cut to
// another file's name but refused by the disk.
TEST_F(Plans, OnePlainTargetIsUsedExactlyAsGiven) {
    ASSERT_EQ(run({"A:*.TXT", "B:ALL"}), 0);
    EXPECT_EQ(out, "\ncopy from A:B.TXT to B:ALL done"
                   "\ncopy from A:C.TXT to B:ALL done"
                   "\ncopy from A:LETTER.TXT to B:ALL done"
                   "\n3 Files Copied");
    reset_copy_job();
    out.clear();
    ASSERT_EQ(run({"A:B.TXT", "B:ALLTOGETHER.TXT"}), 0);
    EXPECT_EQ(out, "\nUnable to open output file B:ALLTOGETHER.TXT\n0 Files Copied");
    EXPECT_EQ(listing(2), std::vector<std::string>{"ALL"});
}

// Multiple-disk mode: room is sought before every file, except on the one plain target, where
// only the first file is checked.
TEST_F(Plans, MultipleDiskChecksEachFileButThePlainTargetOnlyOnce) {
    struct Case {
        const char* pattern;
        int concat;
        size_t checks;
    };
    const Case cases[] = {
        {"", 0, 4}, {"", 1, 4}, {"ALL", 1, 4}, {"ALL.TXT", 0, 1}, {"*.BAK", 0, 4}};
    for (const Case& c : cases) {
        reset_copy_job();
        out.clear();
        std::strcpy(job.source_drive, "A:");
        std::strcpy(job.dest_drive, "B:");
        std::strcpy(job.dest_pattern, c.pattern);
        job.concat_mode = static_cast<int16_t>(c.concat);
        job.multi_disk = 1;
        for (const char* name : {"B.TXT", "C.TXT", "LETTER.TXT", "README"})
            add_file_entry(&job.source_list, name, 1);
        EXPECT_EQ(copy_all(), 1);
        size_t checks = 0;
        for (size_t at = out.find("\nNeed 1 have "); at != std::string::npos;
             at = out.find("\nNeed 1 have ", at + 1)) {
            checks++;
        }
        EXPECT_EQ(checks, c.checks) << c.pattern << " " << c.concat;
        EXPECT_EQ(job.files_copied, 4) << c.pattern;
    }
}

// A part that no disk can hold is skipped and the join goes on with the next part, which takes
// its place: the target of plans 3 and 4 is still created afresh, and plan 4 checks the part that
// now comes first. Plan 2's target keeps the list's first name and, appended to, what it held.
TEST_F(Plans, AJoinGoesOnWithoutAPartThatNoDiskCanHold) {
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
    put(1, "A.BIG", "big"); // listed below as larger than a disk
    struct Case {
        const char* pattern;
        int concat;
        const char* target;
        const char* after;
        size_t checks;
    };
    const Case cases[] = {
        {"ALL", 1, "ALL", "bc", 3},         // 3
        {"ALL.TXT", 0, "ALL.TXT", "bc", 2}, // 4
        {"", 1, "A.BIG", "old:bc", 3},      // 2
        {"", 0, "B.TXT", "b", 3},           // 1: not a join, the others are copied
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove_all(host(2, ""));
        std::filesystem::create_directory(host(2, ""));
        put(2, c.target, "old:");
        reset_copy_job();
        out.clear();
        std::strcpy(job.source_drive, "A:");
        std::strcpy(job.dest_drive, "B:");
        std::strcpy(job.dest_pattern, c.pattern);
        job.concat_mode = static_cast<int16_t>(c.concat);
        job.multi_disk = 1;
        add_file_entry(&job.source_list, "A.BIG", 400000);
        add_file_entry(&job.source_list, "B.TXT", 1);
        add_file_entry(&job.source_list, "C.TXT", 1);
        EXPECT_EQ(copy_all(), 1);
        EXPECT_EQ(get(2, c.target), c.after);
        EXPECT_EQ(job.files_copied, 2);
        // Measured with the old target on the disk: an empty disk would still not hold it.
        const std::string skipped =
            "\nNeed 400000 have 368128\nA:A.BIG does not fit on an empty disk";
        EXPECT_EQ(out.find(skipped + "\nNeed "), 0u) << out;
        size_t checks = 0;
        for (size_t at = 0; (at = out.find("\nNeed ", at)) != std::string::npos; ++at)
            checks++;
        EXPECT_EQ(checks, c.checks) << out;
    }
}

TEST_F(Plans, ParseFailuresEndTheRun) {
    // The pattern names a drive that does not exist: refused before any file on plans 3 and 5,
    // also with nothing to copy.
    for (int concat : {0, 1}) {
        for (bool empty : {false, true}) {
            reset_copy_job();
            out.clear();
            std::strcpy(job.source_drive, "A:");
            std::strcpy(job.dest_drive, "B:");
            std::strcpy(job.dest_pattern, "X:*.TXT");
            job.concat_mode = static_cast<int16_t>(concat);
            if (!empty) add_file_entry(&job.source_list, "B.TXT", 1);
            EXPECT_EQ(status_of([] { copy_all(); }), 1);
            EXPECT_EQ(out, "\nParsing error for output");
        }
    }
    EXPECT_EQ(listing(2), std::vector<std::string>{});

    // A source name that cannot be parsed: on plan 5 the files before it are copied already.
    reset_copy_job();
    out.clear();
    std::strcpy(job.source_drive, "A:");
    std::strcpy(job.dest_drive, "B:");
    std::strcpy(job.dest_pattern, "*.BAK");
    add_file_entry(&job.source_list, "B.TXT", 1);
    add_file_entry(&job.source_list, "X:NAME", 1);
    EXPECT_EQ(status_of([] { copy_all(); }), 1);
    EXPECT_EQ(out, "\ncopy from A:B.TXT to B:B.BAK done\nParsing error for input");
}

TEST_F(Plans, AnEmptyListCopiesNothing) {
    std::strcpy(job.dest_drive, "B:");
    for (const char* pattern : {"", "ALL.TXT", "*.BAK"}) {
        std::strcpy(job.dest_pattern, pattern);
        EXPECT_EQ(copy_all(), 1);
    }
    EXPECT_EQ(out, "");
}

// A target that names its own source is skipped, uncounted, and the run goes on: joining into a
// target that is one of the sources appends the others to it.
TEST_F(Plans, CopyOntoItselfIsSkipped) {
    ASSERT_EQ(run({"A:*.TXT", "A:"}), 0);
    EXPECT_EQ(out, "\nUnable to copy A:B.TXT onto itself"
                   "\nUnable to copy A:C.TXT onto itself"
                   "\nUnable to copy A:LETTER.TXT onto itself"
                   "\n0 Files Copied");
    reset_copy_job();
    out.clear();
    // The default destination is the root spelt A:, the source the root spelt A:\.\ : the texts
    // differ, the files do not.
    ASSERT_EQ(run({"A:\\.\\C.TXT", "+B.TXT"}), 0) << out;
    EXPECT_EQ(out, "\nUnable to copy A:\\.\\B.TXT onto itself\ncopy from A:\\.\\C.TXT to A:B.TXT "
                   "done\n1 Files Copied");
    EXPECT_EQ(get(1, "B.TXT"), "bc");
    EXPECT_EQ(get(1, "C.TXT"), "c");
}

// A join that creates its target, where that target is one of its own sources, would empty that
// source before reading it: none of its files is copied, whatever spelling names the target, and
// the run ends as usual.
TEST_F(Plans, AJoinOntoOneOfItsOwnSourcesCopiesNothing) {
    put(1, "A.TXT", "a");
    put(1, "ALL.TXT", "all");
    const std::vector<std::string> cases[] = {
        {"A:*.TXT", "A:ALL.TXT"},             // one plain target
        {"A:*.TXT", "A:\\.\\all.txt"},        // the same, spelt otherwise
        {"A:A.TXT", "+ALL.TXT", "A:ALL.TXT"}, // joined under a name
        {"A:A.TXT", "+ALL.TXT", "A:ALL.*"},   // joined under a pattern name
    };
    for (const std::vector<std::string>& args : cases) {
        reset_copy_job();
        out.clear();
        ASSERT_EQ(run(args), 0) << args.back();
        EXPECT_EQ(out, "\nUnable to copy A:ALL.TXT onto itself\n0 Files Copied") << args.back();
        EXPECT_EQ(get(1, "ALL.TXT"), "all") << args.back();
        EXPECT_EQ(get(1, "A.TXT"), "a") << args.back();
    }
    // In multiple-disk mode no room is sought for a join that copies nothing.
    reset_copy_job();
    out.clear();
    std::strcpy(job.source_drive, "A:");
    std::strcpy(job.dest_drive, "A:");
    std::strcpy(job.dest_pattern, "ALL.TXT");
    job.multi_disk = 1;
    for (const char* name : {"A.TXT", "ALL.TXT"})
        add_file_entry(&job.source_list, name, 1);
    EXPECT_EQ(copy_all(), 1);
    EXPECT_EQ(out, "\nUnable to copy A:ALL.TXT onto itself");
    EXPECT_EQ(get(1, "ALL.TXT"), "all");
}

} // namespace

// The copy reads the file that each source entry was listed from: aliases that moved since the
// listing take nothing else along, and a listed file that went is a source that cannot be opened.
TEST_F(CopierRun, EachSourceIsTheFileItWasListedFrom) {
    put(1, "report b.txt", "b");
    put(1, "report c.txt", "c");
    std::strcpy(job.source_drive, "A:");
    std::strcpy(job.source_pattern, "REPORT~?.TXT");
    std::strcpy(job.dest_drive, "B:");
    build_source_list();
    ASSERT_EQ(job.source_list.count, 2);
    put(1, "report a.txt", "a"); // takes REPORT~1.TXT: the others move down
    std::filesystem::remove(host(1, "report c.txt"));
    EXPECT_EQ(copy_all(), 1);
    EXPECT_EQ(out, "\ncopy from A:REPORT~1.TXT to B:REPORT~1.TXT done"
                   "\nUnable to open input file A:REPORT~2.TXT");
    EXPECT_EQ(get(2, "REPORT~1.TXT"), "b");
    EXPECT_FALSE(has(2, "REPORT~2.TXT"));
}
