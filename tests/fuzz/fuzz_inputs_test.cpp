// Every seed of the fuzz targets and every input that a fuzz run once found goes through the
// same invariant checks as in the fuzz targets, so that a mended finding stays mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/invariants.h"

namespace {

namespace fs = std::filesystem;

// The fuzz folder of the project, found from this file's own place in it.
fs::path fuzz_dir() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz";
}

std::vector<fs::path> inputs_in(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

// Every seed and former finding of TARGET through its check.
void check_inputs(const fuzz::Target& target) {
    std::vector<fs::path> seeds = inputs_in(fuzz_dir() / "corpus" / target.name);
    ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name;
    std::vector<fs::path> all = seeds;
    for (const fs::path& p : inputs_in(fuzz_dir() / "regressions" / target.name))
        all.push_back(p);
    for (const fs::path& file : all) {
        std::ifstream in(file, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(target.check(reinterpret_cast<const uint8_t*>(data.data()), data.size()), "")
            << target.name << ": " << file.filename();
    }
}

class FuzzInputs : public ::testing::TestWithParam<fuzz::Target> {};

TEST_P(FuzzInputs, HoldTheirInvariants) {
    check_inputs(GetParam());
}

// The targets one after another in one process, as a run of this program or of valgrind takes
// them: what one target's inputs set (a short option read as a name, say) changes nothing in the
// next one's checks.
TEST(FuzzInputsInTurn, LeaveNothingForTheNextTarget) {
    for (const fuzz::Target& target : fuzz::TARGETS)
        check_inputs(target);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(fuzz::TARGETS),
                         [](const testing::TestParamInfo<fuzz::Target>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
