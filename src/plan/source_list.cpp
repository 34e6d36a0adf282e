// The source file list: every match of the source pattern, or the first match of each joined
// part, listed with its size and sorted by name.
#include "plan/source_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plan/copy_job.h"
#include "plan/field_text.h"
#include "plan/source_args.h"
#include "platform/disk.h"
#include "platform/run_record.h"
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

namespace {

// An unattended run's matches of one directory that later lists take, in byte order.
std::vector<FileEntry> pending;
size_t pending_next = 0;

void empty_source_list() {
    job.source_list.count = 0;
    job.source_list.entries[0] = nullptr;
    job.bytes_needed = 0;
}

void take_pending() {
    while (job.source_list.count < FILE_LIST_CAPACITY && pending_next < pending.size()) {
        const FileEntry& next = pending[pending_next++];
        add_file_entry(&job.source_list, next.name, next.size, &next.found);
        job.bytes_needed = add_bytes(job.bytes_needed, next.size);
    }
    if (pending_next >= pending.size()) {
        pending.clear();
        pending_next = 0;
    }
}

// Lists the matches of the source pattern in the source directory; false when there are none.
bool list_matches() {
    pending.clear();
    pending_next = 0;
    const std::string base = std::string(job.source_drive) + job.source_dir;
    // A '+' typed inside the source argument stays part of this one pattern.
    FindRecord found;
    if (find_first((base + job.source_pattern).c_str(), &found, 0) != 0) {
        return false;
    }
    if (run_record().options.unattended) {
        // Every match is copied: the directory is sorted whole (an image keeps its order on disk)
        // and cut into lists of 200.
        pending.reserve(1 + find_matches_left(&found));
        do {
            FileEntry entry{};
            std::snprintf(entry.name, sizeof entry.name, "%s", found.name);
            entry.size = found.size;
            entry.found = std::move(found.found);
            pending.push_back(entry);
        } while (find_next(&found) == 0);
        std::stable_sort(
            pending.begin(), pending.end(),
            [](const FileEntry& a, const FileEntry& b) { return std::strcmp(a.name, b.name) < 0; });
        take_pending();
        return true;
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
    return true;
}

} // namespace

void build_source_list() {
    empty_source_list();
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
    } else if (!list_matches()) {
        check_source_args(); // nothing matched: the source's own message ends the run
        fail_run("\nInvalid source specification");
    }
    sort_file_list(&job.source_list);
}

bool build_directory_list() {
    empty_source_list();
    const bool any = list_matches();
    sort_file_list(&job.source_list);
    return any;
}

std::vector<const FileEntry*> matches_not_yet_listed() {
    std::vector<const FileEntry*> matches;
    for (size_t i = pending_next; i < pending.size(); i++)
        matches.push_back(&pending[i]);
    return matches;
}

bool next_source_list() {
    if (pending_next >= pending.size()) return false;
    empty_source_list();
    take_pending();
    sort_file_list(&job.source_list);
    return true;
}
