// The short aliases of host names that are no 8.3 names: which names get one, how the stem, the
// extension and the number are made, and that a directory's aliases depend only on its names.
#include "platform/disk/dos_alias.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Aliases = std::map<std::string, std::string>;

// Runs make_dos_aliases on the standard page and turns its list into a map, so that a test can
// compare a whole directory at once. A map would hide the order of the list and any name listed
// twice, so both are checked on the way: the host names must rise strictly in byte order, and an
// equal neighbour fails too.
Aliases aliases_of(const std::vector<std::string>& visible, const std::vector<std::string>& hosts) {
    Aliases out;
    std::vector<DosAlias> list = make_dos_aliases(CodePage::standard(), visible, hosts);
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(list[i - 1].host_name, list[i].host_name) << "not in byte order";
        }
        out[list[i].host_name] = list[i].alias;
    }
    return out;
}

// Pads the number to two digits, so that up to 99 the byte order of the names is also their number
// order: 1 to 11 gives longname01.txt to longname11.txt. Callers rely on this when they expect the
// Nth name to get the alias ~N.
std::vector<std::string> numbered(const std::string& stem, int from, int to,
                                  const std::string& ext) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) {
        std::string n = std::to_string(i);
        // The size is unsigned, so 2 - n.size() would wrap round for a number of three digits; the
        // test on the size gives such a number no padding instead.
        names.push_back(stem + std::string(n.size() < 2 ? 2 - n.size() : 0, '0') + n + ext);
    }
    return names;
}

// One directory: `visible` holds the real 8.3 names, whose slots are taken, `hosts` the names to
// be given an alias, and `want` maps each host name to its alias. The hosts may stand in any
// order, since numbers are given out in byte order.
struct AliasCase {
    const char* what;
    std::vector<std::string> visible;
    std::vector<std::string> hosts;
    Aliases want;
};

// Each row is a directory of its own, so numbers start afresh. Where REPORT~1.TXT is taken,
// report-draft.txt sorts before report-final.txt and gets ~2, although it is listed second. A
// number belongs to stem and extension together, which is why "a b" and "a b.c" can both have
// AB~1.
TEST(DosAlias, MakesTheAliasesOfADirectory) {
    std::vector<std::string> eleven = numbered("longname", 1, 11, ".txt");
    Aliases eleven_want;
    // Stem, tilde and number share eight characters: numbers 1 to 9 leave six for the stem, as in
    // LONGNA~9, while 10 and 11 leave five, as in LONGN~10.
    for (int i = 1; i <= 11; ++i)
        eleven_want[eleven[i - 1]] = (i < 10 ? "LONGNA~" : "LONGN~") + std::to_string(i) + ".TXT";
    // clang-format off
    const AliasCase cases[] = {
        {"spaces dropped, stem and extension cut", {}, {"Quarterly Report 2024.docx"},
         {{"Quarterly Report 2024.docx", "QUARTE~1.DOC"}}},
        {"split at the last dot", {}, {"two.dots.txt", "a.b.c", "abc."},
         {{"two.dots.txt", "TWODOT~1.TXT"}, {"a.b.c", "AB~1.C"}, {"abc.", "ABC~1"}}},
        {"disallowed characters and high bytes dropped", {},
         {"x[1]", "caf\xC3\xA9.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
         {{"x[1]", "X1~1"}, {"caf\xC3\xA9.txt", "CAF~1.TXT"},
          {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "_~1.TXT"}}},
        {"a real name takes the first slot", {"REPORT~1.TXT"},
         {"report-final.txt", "report-draft.txt"},
         {{"report-draft.txt", "REPORT~2.TXT"}, {"report-final.txt", "REPORT~3.TXT"}}},
        {"the stem is cut as N gets a second digit", {}, eleven, eleven_want},
        {"the losing case twin", {"NOTES.TXT"}, {"notes.txt"}, {{"notes.txt", "NOTES~1.TXT"}}},
        {"an extension of only disallowed characters is none", {},
         {"file.\xE6\x97\xA5\xE6\x9C\xAC", "file.+[]"},
         {{"file.+[]", "FILE~1"}, {"file.\xE6\x97\xA5\xE6\x9C\xAC", "FILE~2"}}},
        {"an empty stem is _", {}, {"+[].txt", "  "}, {{"  ", "_~1"}, {"+[].txt", "_~1.TXT"}}},
        {"the extension keeps its first three allowed characters", {}, {"long name.t+x[t]x"},
         {{"long name.t+x[t]x", "LONGNA~1.TXT"}}},
        {"other extensions and stems do not collide", {"AB~1.TXT"}, {"a b", "a b.c", "ab cd.txt"},
         {{"a b", "AB~1"}, {"a b.c", "AB~1.C"}, {"ab cd.txt", "ABCD~1.TXT"}}},
        {"stems that differ only past the cut share numbers", {"ABCDEF~2.TXT"},
         {"abcdefgh1.txt", "abcdefXY z.txt", "abcdef g.txt"},
         {{"abcdef g.txt", "ABCDEF~1.TXT"}, {"abcdefXY z.txt", "ABCDEF~3.TXT"},
          {"abcdefgh1.txt", "ABCDEF~4.TXT"}}},
        {"a short stem is not cut", {"A~1", "A~2"}, {"a b"}, {{"a b", "AB~1"}}},
        {"a real name in lower case is taken all the same", {"ab~1"}, {"a b"}, {{"a b", "AB~2"}}},
        {"a name given twice counts once", {}, {"x y", "x y"}, {{"x y", "XY~1"}}},
    };
    // clang-format on
    for (const AliasCase& c : cases)
        EXPECT_EQ(aliases_of(c.visible, c.hosts), c.want) << c.what;
}

// The numbers in these host names are not padded, so byte order differs from counting order
// ("longname 10.txt" comes before "longname 2.txt"). The expected aliases therefore go by the
// place in the sorted list, not by the number in the name.
TEST(DosAlias, NumbersPastNinetyNineCutTheStemFurther) {
    std::vector<std::string> hosts;
    for (int i = 1; i <= 1200; ++i)
        hosts.push_back("longname " + std::to_string(i) + ".txt");
    // A real name in the middle of the numbers is stepped over.
    Aliases got = aliases_of({"LONG~100.TXT"}, hosts);
    // Stops the test here if a host name got no alias, as operator[] below would quietly add an
    // empty entry for it.
    ASSERT_EQ(got.size(), hosts.size());
    std::vector<std::string> sorted = hosts;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(got[sorted[8]], "LONGNA~9.TXT");
    EXPECT_EQ(got[sorted[98]], "LONGN~99.TXT");
    // Place 99 is the hundredth name, but LONG~100.TXT is a real name, so it gets 101. From here
    // on each number is one ahead of its count: the 999th name has 1000 and the 1200th has 1201.
    EXPECT_EQ(got[sorted[99]], "LONG~101.TXT");
    EXPECT_EQ(got[sorted[998]], "LON~1000.TXT");
    EXPECT_EQ(got[sorted[1199]], "LON~1201.TXT");
    for (const auto& [host, alias] : got) {
        size_t dot = alias.find('.');
        // The part before the dot must fit in eight characters even with four digits, as in
        // LON~1201. An alias without a dot would fail here as well, since find then returns npos.
        EXPECT_LE(dot, 8u) << alias;
        EXPECT_TRUE(is_visible_dos_name(CodePage::standard(), alias)) << alias;
    }
}

// The real names leave gaps on purpose. With REPORT~1.TXT and REPORT~3.TXT taken, "report b.txt",
// "report-a.txt" and "report.c.txt" get 2, 4 and 5 in byte order, so numbering by list order would
// show up as soon as the hosts are shuffled.
TEST(DosAlias, DependOnlyOnTheDirectoryNotOnTheOrderOfTheLists) {
    std::vector<std::string> visible = {"REPORT~1.TXT", "REPORT~3.TXT", "AB~2", "LONGNA~1.TXT"};
    std::vector<std::string> hosts = numbered("longname", 1, 12, ".txt");
    for (const char* h : {"report-a.txt", "report b.txt", "report.c.txt", "a b", "a.b", "ab c"})
        hosts.push_back(h);
    Aliases first = aliases_of(visible, hosts);
    EXPECT_EQ(first.size(), hosts.size());
    // A fixed seed, so that a failing round can be run again with the same shuffles.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::shuffle(hosts.begin(), hosts.end(), random);
        std::shuffle(visible.begin(), visible.end(), random);
        EXPECT_EQ(aliases_of(visible, hosts), first);
    }
}

// `visible` depends on the name alone, while `needs` also depends on the kind of entry and on
// whether the name lost to a case twin.
struct NeedCase {
    const char* host;
    HostEntryKind kind;
    bool lost_twin;
    bool visible; // is_visible_dos_name
    bool needs;
};

// The two answers are not opposites. A visible name needs an alias when it lost to its twin, as in
// the second notes.txt row. Directories, other entries, the empty name and names that start with a
// dot need none, although they may not be visible either.
TEST(DosAlias, WhichHostNamesNeedOne) {
    const HostEntryKind file = HOST_REGULAR_FILE, dir = HOST_DIRECTORY, other = HOST_OTHER;
    // clang-format off
    const NeedCase cases[] = {
        {"README",             file,  false, true,  false},
        {"notes.txt",          file,  false, true,  false},
        {"notes.txt",          file,  true,  true,  true},
        {"A!#$%&'(.)-@",       file,  false, true,  false},
        {"^_`{}~.~",           file,  false, true,  false},
        {"longname9.txt",      file,  false, false, true},
        {"name.text",          file,  false, false, true},
        {"a b.txt",            file,  false, false, true},
        {"a.b.c",              file,  false, false, true},
        {"abc.",               file,  false, false, true},
        {"x+y",                file,  false, false, true},
        {"caf\xC3\xA9",        file,  false, false, true},
        {".txt",               file,  false, false, false},
        {".hidden file",       file,  false, false, false},
        {"..",                 dir,   false, false, false},
        {"long directory",     dir,   false, false, false},
        {"DOCS",               dir,   false, true,  false},
        {"a fifo",             other, false, false, false},
        {"",                   file,  false, false, false},
    };
    // clang-format on
    for (const NeedCase& c : cases) {
        EXPECT_EQ(is_visible_dos_name(CodePage::standard(), c.host), c.visible) << c.host;
        EXPECT_EQ(needs_dos_alias(CodePage::standard(), c.host, c.kind, c.lost_twin), c.needs)
            << c.host;
    }
}

// Host names beyond ASCII: seen under the 8.3 name that their characters make in the run's page
// where they can be, else under an alias; the page's letters kept only where the run chose it.
class PageNames : public ::testing::Test {
  protected:
    // The selected page is shared by the whole process, so without this a test that expects no
    // chosen page would see the one left by the test before it.
    void TearDown() override { CodePage::unselect(); }

    // The visible 8.3 name of HOST (page bytes, "" for none) and the alias it would get alone.
    static std::pair<std::string, std::string> names_of(const std::string& host) {
        // Asks for the run's page at each call, so a CodePage::select between two calls takes
        // effect. The alias is made without asking needs_dos_alias, so a name that is visible as
        // it stands yields both results, and with no other names in the directory its number is 1.
        const CodePage& page = CodePage::run();
        std::vector<DosAlias> alias = make_dos_aliases(page, {}, {host});
        return {visible_dos_name(page, host), alias.empty() ? "" : alias[0].alias};
    }
};

// The visible name and the alias part ways here: the capital letter of CAF\xC3\x89.TXT is kept as
// 0x90 in the visible name but dropped from the alias, which stays ASCII while no page is chosen.
TEST_F(PageNames, WithoutAChosenPageOnlyUpperCaseNamesGoBeyondAscii) {
    const struct {
        // Some literals below are written in two pieces, because a \x escape takes in every hex
        // digit that follows: the e after \x9F would become part of the escape.
        const char *host, *visible, *alias;
    } cases[] = {
        {"caf\xC3\xA9.txt", "", "CAF~1.TXT"},
        {"Stra\xC3\x9F"
         "e.txt",
         "", "STRAE~1.TXT"},                             // sharp s has no capital: still lower case
        {"CAF\xC3\x89.TXT", "CAF\x90.TXT", "CAF~1.TXT"}, // as a copy from CAF\x90.TXT writes it
        {"\xD0\x94\xD0\x9E\xD0\x9C.TXT", "", "_~1.TXT"}, // no Cyrillic in 437
    };
    for (const auto& c : cases) {
        auto [visible, alias] = names_of(c.host);
        EXPECT_EQ(visible, c.visible) << c.host;
        EXPECT_EQ(alias, c.alias) << c.host;
    }
}

// Lengths count in page bytes, not characters. In the last 932 row one half-width letter and four
// double-byte ones make 9 bytes, too long for a visible name. For the alias, "~1" leaves six
// bytes: 1 + 2 + 2 = 5 fit, the next character would make 7, so the stem ends at five.
TEST_F(PageNames, AChosenPageKeepsItsLettersUpperCased) {
    const struct {
        int page;
        const char *host, *visible, *alias;
    } cases[] = {
        {850, "caf\xC3\xA9.txt", "CAF\x90.TXT", "CAF\x90~1.TXT"},
        {850, "caf\xC3\xA9 cr\xC3\xA8me.txt", "",
         "CAF\x90"
         "CR~1.TXT"},
        {850,
         "\xC3\x9C"
         "bersicht M\xC3\xA4rz.txt",
         "",
         "\x9A"
         "BERSI~1.TXT"},
        {850, "\xC3\x95.txt", "\xE5.TXT", "\xE5~1.TXT"},      // 0xE5 first, stored 0x05
        {850, "\xE6\x97\xA5\xE6\x9C\xAC.txt", "", "_~1.TXT"}, // not in the page: dropped
        {866, "\xD0\xB4\xD0\xBE\xD0\xBC.txt", "\x84\x8E\x8C.TXT", "\x84\x8E\x8C~1.TXT"},
        {437, "\xC3\xBF.txt", "\x98.TXT", "\x98~1.TXT"}, // y umlaut: no capital in 437, kept
        // 932: a 0x5C second byte stays, a 'c' one is no letter, and a stem ends before a
        // character that would not fit: half-width A, then kanji of two bytes each.
        {932, "\xE8\xA1\xA8.txt", "\x95\\.TXT", "\x95\\~1.TXT"},
        {932, "\xE3\x83\x84.txt",
         "\x83"
         "c.TXT",
         "\x83"
         "c~1.TXT"},
        {932, "\xEF\xBD\xB1\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x95.txt", "",
         "\xB1\x93\xFA\x96\x7B~1.TXT"},
    };
    for (const auto& c : cases) {
        // Must succeed before names_of runs, or the row would be judged by the page of the row
        // before it.
        ASSERT_TRUE(CodePage::select(c.page));
        auto [visible, alias] = names_of(c.host);
        EXPECT_EQ(visible, c.visible) << c.page << " " << c.host;
        EXPECT_EQ(alias, c.alias) << c.page << " " << c.host;
    }
}

} // namespace
