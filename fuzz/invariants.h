// The invariant checks of every fuzz target, shared by the fuzz targets (which abort on a broken
// invariant) and the regression tests (which feed them every seed and every former finding).
#pragma once

#include "invariants/disk_image.h"
#include "invariants/keys.h"
#include "invariants/names.h"
#include "invariants/options.h"
#include "invariants/path_map.h"
#include "invariants/paths.h"

namespace fuzz {

using Check = std::string (*)(const uint8_t* data, size_t size);

// A fuzz target's answer to a broken invariant: say which, then abort, so that the fuzzer keeps
// the input as a finding.
inline void abort_on(const std::string& why) {
    if (why.empty()) return;
    std::fprintf(stderr, "\nbroken invariant: %s\n", why.c_str());
    std::abort();
}

inline std::string check_parse_name_input(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = lines_of(data, size, 4, 200);
    for (const std::string& line : lines)
        if (std::string why = check_parse_file_name(line); !why.empty()) return why;
    return "";
}

// Each target by the name of its fuzz program, its seed folder and its findings folder.
struct Target {
    const char* name;
    Check check;
};
inline const Target TARGETS[] = {
    {"options", check_options},
    {"paths", check_paths_input},
    {"parse_name", check_parse_name_input},
    {"target_name", check_target_name},
    {"path_map", check_path_map},
    {"keys", check_keys},
    {"disk_image", check_disk_image},
};

} // namespace fuzz
