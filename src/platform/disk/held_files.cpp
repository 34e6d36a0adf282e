// The registry of held host files: the tests of the media that hold them.
#include "platform/disk/held_files.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<HeldFileTest>& tests() {
    static std::vector<HeldFileTest> registered;
    return registered;
}

} // namespace

void held_files_register(HeldFileTest test) {
    std::vector<HeldFileTest>& t = tests();
    if (std::find(t.begin(), t.end(), test) == t.end()) t.push_back(test);
}

bool host_file_is_held(const struct stat& st) {
    for (HeldFileTest test : tests())
        if (test(st)) return true;
    return false;
}
