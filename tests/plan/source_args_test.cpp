// The source of the copy job: splitting paths, reading the source and continuation arguments,
// and every refusal of a source, each with its message and exit status.
#include "plan/source_args.h"

#include <gtest/gtest.h>

#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "plan/source_list.h"

namespace {

struct SplitCase {
    const char* text;
    const char* dir;
    const char* pattern;
};

TEST(SplitPath, FirstPieceIsAlwaysADirectory) {
    const SplitCase cases[] = {
        {"LETTER.TXT", "", "LETTER.TXT"},
        {"\\DOCS\\LETTER.TXT", "\\DOCS\\", "LETTER.TXT"},
        {"docs\\a?.txt", "\\DOCS\\", "A?.TXT"},
        {"\\DOCS\\OLD\\LETTER.TXT", "\\DOCS\\OLD\\", "LETTER.TXT"},
        {"\\DOCS\\\\LETTER.TXT", "\\DOCS\\", "LETTER.TXT"},
        {"\\LETTER.TXT", "\\LETTER.TXT\\", ""},
        {"\\DOCS\\", "\\DOCS\\", ""},
        {"DOCS\\OLD\\", "\\DOCS\\OLD\\", ""},
        {"\\", "\\", ""},
        {"\\\\\\", "\\", ""},
        {"", "", ""},
        {"a\\b\\c\\é", "\\A\\B\\C\\", "é"}, // only a to z are upper-cased
    };
    for (const SplitCase& c : cases) {
        char dir[PATH_TEXT_MAX + 1] = "x";
        char pattern[PATH_TEXT_MAX + 1] = "x";
        ASSERT_TRUE(split_path(CodePage::standard(), c.text, dir, pattern)) << c.text;
        EXPECT_STREQ(dir, c.dir) << c.text;
        EXPECT_STREQ(pattern, c.pattern) << c.text;
    }
}

TEST(SplitPath, ASecondByteThatIsABackslashSplitsNothing) {
    // 0x95 0x5C is one character in a page of two-byte characters, as Shift-JIS has them.
    const CodePage& two_byte = *CodePage::find(932);
    const SplitCase cases[] = {
        {"\\dir\\\x95\\", "\\DIR\\", "\x95\\"},
        {"\x95\\\\a\x95\x61", "\\\x95\\\\", "A\x95\x61"}, // a second byte is never upper-cased
    };
    for (const SplitCase& c : cases) {
        char dir[PATH_TEXT_MAX + 1] = "x";
        char pattern[PATH_TEXT_MAX + 1] = "x";
        ASSERT_TRUE(split_path(two_byte, c.text, dir, pattern)) << c.text;
        EXPECT_STREQ(dir, c.dir) << c.text;
        EXPECT_STREQ(pattern, c.pattern) << c.text;
    }
}

TEST(SplitPath, RefusesWhatDoesNotFitAField) {
    char dir[PATH_TEXT_MAX + 1] = "keep";
    char pattern[PATH_TEXT_MAX + 1] = "keep";
    std::string name80(80, 'N');
    EXPECT_TRUE(split_path(CodePage::standard(), name80.c_str(), dir, pattern));
    EXPECT_EQ(std::string(pattern), name80);
    // 80 characters become a directory of 81 once the leading backslash is added.
    std::string dir79 = std::string(79, 'D') + "\\";
    std::strcpy(dir, "keep");
    EXPECT_FALSE(split_path(CodePage::standard(), dir79.c_str(), dir, pattern));
    EXPECT_STREQ(dir, "keep");
    EXPECT_FALSE(split_path(CodePage::standard(), (name80 + "N").c_str(), dir, pattern));
}

class SourceArgs : public CopierRun {};

TEST_F(SourceArgs, ReadsDriveDirectoryPatternAndContinuations) {
    std::filesystem::create_directory(host(1, "WORK"));
    std::string error;
    ASSERT_TRUE(set_drive_directory(1, "\\WORK", &error)) << error;
    struct Case {
        std::vector<std::string> args;
        const char* drive;
        const char* dir;
        const char* pattern;
        int concat;
        int next_arg;
    };
    const Case cases[] = {
        {{"b:a?.txt"}, "B:", "", "A?.TXT", 0, 2},     // another drive: its own directory
        {{"*.txt"}, "A:", "\\WORK\\", "*.TXT", 0, 2}, // current drive: filled in
        {{"a:*.txt", "b:"}, "A:", "\\WORK\\", "*.TXT", 0, 2},
        {{"docs\\x.txt"}, "A:", "\\DOCS\\", "X.TXT", 0, 2}, // from the root, not \WORK
        {{"X.TXT", "+y.txt", "+Z.TXT", "B:"}, "A:", "\\WORK\\", "X.TXT+Y.TXT+Z.TXT", 1, 4},
        {{"X.TXT+Y.TXT", "B:"}, "A:", "\\WORK\\", "X.TXT+Y.TXT", 0, 2},
        {{"X.TXT", "+Y.TXT"}, "A:", "\\WORK\\", "X.TXT+Y.TXT", 1, 3},
    };
    for (const Case& c : cases) {
        reset_copy_job();
        CommandLine line(c.args);
        parse_source_args(line.argc(), line.argv.data());
        EXPECT_STREQ(job.source_drive, c.drive) << c.args[0];
        EXPECT_STREQ(job.source_dir, c.dir) << c.args[0];
        EXPECT_STREQ(job.source_pattern, c.pattern) << c.args[0];
        EXPECT_EQ(job.concat_mode, c.concat) << c.args[0];
        EXPECT_EQ(job.next_arg, c.next_arg) << c.args[0];
    }
    EXPECT_EQ(out, "");
}

// Every refusal of the source, through the whole entry: the message alone, exit status 1, and
// nothing written on either drive (a wrong destination behind a wrong source is never read).
TEST_F(SourceArgs, RefusalsPrintTheirMessageAndEndWithStatusOne) {
    put(1, "X.TXT", "x");
    put(1, "Y.TXT", "y");
    put(1, "LETTER.TXT", "l");
    put(1, "SUB/DEEP.TXT", "d");
    std::filesystem::create_directories(root / "OUTSIDE");
    std::ofstream(root / "OUTSIDE" / "SECRET.TXT") << "s";
    std::ofstream(root / "SECRET.TXT") << "s";
    std::string long_name(81, 'N');
    std::string long_dir = std::string(79, 'D') + "\\X.TXT";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "\nYou must enter a source specification."},
        {{"AB:X.TXT", "B:"}, "\nInvalid source drive specificaton"},
        {{":X.TXT", "B:"}, "\nInvalid source drive specificaton"},
        {{"::", "B:"}, "\nInvalid source drive specificaton"},
        {{"NONE.TXT", "Q:\\NOPE"}, "\nSource Specification A:NONE.TXT Invalid"},
        {{"A:", "B:"}, "\nSource Specification A: Invalid"},
        {{"A:\\SUB\\", "B:"}, "\nSource Specification A:\\SUB\\ Invalid"},
        {{"\\LETTER.TXT", "B:"}, "\nSource Specification A:\\LETTER.TXT\\ Invalid"},
        {{"+", "B:"}, "\nSource Specification A: Invalid"},
        {{"X.TXT", "+NONE.TXT", "+Y.TXT", "B:"}, "\nSource specification A:NONE.TXT invalid"},
        {{"X.TXT", "+Y.TXT", "+N?NE.*", "B:"}, "\nSource specification A:N?NE.* invalid"},
        {{"X.TXT+Y.TXT", "B:"}, "\nInvalid source specification"}, // parts pass, the whole does not
        {{"Z:X.TXT", "B:"}, "\nSource Specification Z:X.TXT Invalid"},
        {{"SUB", "B:"}, "\nSource Specification A:SUB Invalid"}, // a directory is no file
        {{"A:SUB/DEEP.TXT", "B:"}, "\nSource Specification A:SUB/DEEP.TXT Invalid"},
        {{"A:X\x01.TXT", "B:"}, "\nSource Specification A:X\x01.TXT Invalid"},
        {{"A:\\..\\OUTSIDE\\SECRET.TXT", "B:"},
         "\nSource Specification A:\\..\\OUTSIDE\\SECRET.TXT Invalid"},
        {{"A:..\\..\\SECRET.TXT", "B:"}, "\nSource Specification A:\\..\\..\\SECRET.TXT Invalid"},
        {{long_name, "B:"}, "\nArgument too long"},
        {{"A:" + long_dir, "B:"}, "\nArgument too long"},
        {{std::string(40, 'X'), "+" + std::string(39, 'Y'), "+Z", "B:"}, "\nArgument too long"},
    };
    for (const Case& c : cases) {
        expect_refused(c.args, c.message);
    }
    EXPECT_EQ(listing(2), std::vector<std::string>{});
    EXPECT_EQ(get(1, "X.TXT"), "x");
}

} // namespace
