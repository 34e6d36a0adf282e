// The source file list: every match of the source pattern, or the first match of each joined
// part, listed with its size and sorted by name.
#include "plan/source_list.h"

#include <string>

#include "plan/copy_job.h"
#include "plan/field_text.h"
#include "plan/source_spec.h"
#include "platform/disk.h"
#include "platform/unattended.h"

namespace {

constexpr int32_t BYTES_MAX = 2147483647;

void list_file(const FindRecord& found) {
    add_file_entry(&job.source_list, found.name, found.size, &found.found);
    job.bytes_needed = add_bytes(job.bytes_needed, found.size);
}

} // namespace

int32_t add_bytes(int32_t total, int32_t size) {
    int64_t sum = static_cast<int64_t>(total) + size;
    return sum > BYTES_MAX ? BYTES_MAX : static_cast<int32_t>(sum);
}

bool first_normal_file(const char* path, FindRecord* first) {
    return find_first_only(path, first, 0) == 0;
}

void build_source_list() {
    job.source_list.count = 0;
    job.source_list.entries[0] = nullptr;
    job.bytes_needed = 0;
    std::string base = std::string(job.source_drive) + job.source_dir;

    if (job.concat_mode != 0) {
        // One file per joined part: a wildcard part contributes its first match only.
        for (const std::string& part : pattern_parts(job.source_pattern)) {
            FindRecord found;
            if (!first_normal_file((base + part).c_str(), &found)) {
                fail_run("\nInvalid source specification");
            }
            list_file(found);
        }
    } else {
        // A '+' typed inside the source argument stays part of this one pattern.
        FindRecord found;
        if (find_first((base + job.source_pattern).c_str(), &found, 0) != 0) {
            fail_run("\nInvalid source specification");
        }
        long matches = 0;
        do {
            list_file(found); // beyond 200 files only the size is counted
            matches++;
        } while (find_next(&found) == 0);
        if (matches > FILE_LIST_CAPACITY) {
            note_files_left_out(matches - FILE_LIST_CAPACITY, FILE_LIST_CAPACITY);
            note_file_not_whole();
        }
    }
    sort_file_list(&job.source_list);
}
