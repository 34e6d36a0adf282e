// The alias rule that the fuzz checks keep for themselves and the drive's own rule agree, on
// directories of crowded names: few letters, dots, spaces, tildes and real names of the ~N form.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../../fuzz/invariants/names.h"
#include "platform/disk/dos_alias.h"

namespace {

struct Directory {
    std::vector<std::string> visible; // upper case
    std::vector<std::string> needing;
};

// Host names as the drive would sort them: visible 8.3 names, and the regular files that need an
// alias (a lower-case twin of a visible name among them now and then), drawn from the first
// ALPHABET of a few characters.
Directory crowded_directory(std::mt19937& random, int names, size_t alphabet) {
    static const char letters[] = {'a', ' ', 'B', '.', '~', '1', '+', '\xC3', 'x', 'X'};
    Directory d;
    std::set<std::string> visible;
    for (int i = 0; i < names; ++i) {
        std::string host;
        if (random() % 4 == 0) {
            host = std::string(1 + random() % 6, 'A') + "~" + std::to_string(1 + random() % 12);
            if (random() % 2) host += ".XA";
        } else {
            size_t length = 1 + random() % 12;
            for (size_t k = 0; k < length; ++k)
                host += letters[random() % alphabet];
        }
        bool regular = random() % 8 != 0;
        std::string up = fuzz::upper(host);
        bool twin = fuzz::is_83_name(up) && up != host && random() % 2 == 0;
        if (twin) visible.insert(up);
        if (fuzz::is_83_name(up) && !twin) {
            visible.insert(up);
            EXPECT_FALSE(needs_dos_alias(CodePage::standard(), host, HOST_REGULAR_FILE, false))
                << host;
        } else {
            HostEntryKind kind = regular ? HOST_REGULAR_FILE : HOST_OTHER;
            bool needs = fuzz::oracle_needs_alias(host, regular, twin);
            EXPECT_EQ(needs_dos_alias(CodePage::standard(), host, kind, twin), needs) << host;
            if (needs) d.needing.push_back(host);
        }
    }
    d.visible.assign(visible.begin(), visible.end());
    return d;
}

TEST(DosAliasOracle, AgreesWithTheDriveRuleOnCrowdedDirectories) {
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        // The large directories draw on two or three characters only, so that hundreds of names
        // share a stem and the numbers run to three digits.
        Directory d = round < 250 ? crowded_directory(random, 40, 10)
                                  : crowded_directory(random, 1500, 2 + round % 2);
        std::map<std::string, std::string> got;
        for (const DosAlias& a : make_dos_aliases(CodePage::standard(), d.visible, d.needing))
            got[a.host_name] = a.alias;
        ASSERT_EQ(got, fuzz::oracle_aliases(d.visible, d.needing)) << "round " << round;
    }
}

} // namespace
