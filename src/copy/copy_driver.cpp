// The copy driver: the five plans of target names and copy modes, chosen by the destination
// pattern and whether files are joined, and the 8.3 merge of a name with a wildcard pattern.
#include "copy/copy_driver.h"

#include <cstring>
#include <string>

#include "copy/transfer.h"
#include "plan/copy_job.h"
#include "plan/field_text.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/unattended.h"

namespace {

enum class TargetKind {
    OWN_NAME,     // the file's own name
    FIRST_NAME,   // the name of entry 0, for every file
    MERGED_FIRST, // entry 0's name merged with the pattern, for every file
    PATTERN,      // dest_pattern exactly as given, never parsed
    MERGED_EACH,  // each file's name merged with the pattern
};

struct Plan {
    TargetKind target;
    int first_mode;
    int later_mode;
    bool check_every; // multiple-disk check before every file, else before the first only
};

// Two quirks are kept on purpose: joining under the first name appends the first file too, so an
// existing target of that name keeps its content ahead of the joined files; and the one plain
// target is checked for room before its first file only.
// clang-format off
const Plan PLANS[] = {
    {TargetKind::OWN_NAME, COPY_CREATE, COPY_CREATE, true},      // 1 own names
    {TargetKind::FIRST_NAME, COPY_APPEND, COPY_APPEND, true},    // 2 joined under the first name
    {TargetKind::MERGED_FIRST, COPY_CREATE, COPY_APPEND, true},  // 3 joined under a pattern name
    {TargetKind::PATTERN, COPY_CREATE, COPY_APPEND, false},      // 4 one plain target
    {TargetKind::MERGED_EACH, COPY_CREATE, COPY_CREATE, true},   // 5 pattern names
};
// clang-format on

const Plan& choose_plan() {
    bool all_names = job.dest_pattern[0] == '\0' || std::strcmp(job.dest_pattern, "*.*") == 0;
    bool joined = job.concat_mode != 0;
    if (all_names) {
        return PLANS[joined ? 1 : 0];
    }
    if (joined) {
        return PLANS[2];
    }
    return PLANS[std::strpbrk(job.dest_pattern, "?*") == nullptr ? 3 : 4];
}

// The merged name of entry `index`; a name that cannot be parsed ends the run.
std::string merged_name(int index, const ParsedName& pattern) {
    char name[13];
    if (!target_name(job.source_list.entries[index]->name, &pattern, name)) {
        fail_run("\nParsing error for input");
    }
    return name;
}

} // namespace

bool target_name(const char* source_name, const ParsedName* pattern, char* target) {
    ParsedName source;
    if (parse_file_name(source_name, &source, 0) != 0) {
        target[0] = '\0';
        return false;
    }
    // The 11 positions of a directory entry: 8 of the name, then 3 of the extension.
    char merged[11];
    char wanted[11];
    std::memcpy(merged, source.name, 8);
    std::memcpy(merged + 8, source.ext, 3);
    std::memcpy(wanted, pattern->name, 8);
    std::memcpy(wanted + 8, pattern->ext, 3);
    for (int i = 0; i < 11; i++) {
        // A blank in the pattern is a character like any other: it blanks the position.
        if (wanted[i] != '?') {
            merged[i] = wanted[i];
        }
    }
    int length = 0;
    for (int i = 0; i < 11; i++) {
        if (i == 8) {
            target[length++] = '.'; // always written: "NAME." names the file without extension
        }
        if (merged[i] != ' ') {
            target[length++] = merged[i];
        }
    }
    target[length] = '\0';
    return true;
}

int copy_all() {
    CopyRun run;
    const Plan& plan = choose_plan();
    const FileList& list = job.source_list;
    std::string dest_base = std::string(job.dest_drive) + job.dest_dir;

    ParsedName pattern{};
    bool merges = plan.target == TargetKind::MERGED_FIRST || plan.target == TargetKind::MERGED_EACH;
    if (merges && parse_file_name(job.dest_pattern, &pattern, 0) != 0) {
        fail_run("\nParsing error for output");
    }
    std::string joined_target; // the one target of the joining plans, fixed by entry 0
    if (list.count > 0) {
        // clang-format off
        switch (plan.target) {
        case TargetKind::FIRST_NAME: joined_target = dest_base + list.entries[0]->name; break;
        case TargetKind::MERGED_FIRST: joined_target = dest_base + merged_name(0, pattern); break;
        case TargetKind::PATTERN: joined_target = dest_base + job.dest_pattern; break;
        default: break;
        }
        // clang-format on
    }

    auto source_path = [&](int i) {
        return std::string(job.source_drive) + job.source_dir + list.entries[i]->name;
    };
    // A join that creates its one target would empty a source that is that target before the
    // source is read: such a join copies none of its files.
    if (plan.first_mode == COPY_CREATE && plan.later_mode == COPY_APPEND) {
        for (int i = 0; i < list.count; i++) {
            std::string source = source_path(i);
            if (same_file(source.c_str(), joined_target.c_str())) {
                write_stdout("\nUnable to copy %s onto itself", source.c_str());
                note_file_not_whole();
                return 1;
            }
        }
    }

    // A target made from one source keeps that source's date and time, as a plain copy does;
    // joined and appended targets get the time of the copy.
    const bool from_one_source =
        plan.first_mode == COPY_CREATE && (plan.later_mode == COPY_CREATE || list.count == 1);
    // A file that no disk can hold is skipped: in a join the next part then takes its place.
    bool first = true;
    for (int i = 0; i < list.count; i++) {
        std::string source = source_path(i);
        std::string target = joined_target;
        if (plan.target == TargetKind::OWN_NAME) {
            target = dest_base + list.entries[i]->name;
        } else if (plan.target == TargetKind::MERGED_EACH) {
            target = dest_base + merged_name(i, pattern);
        }
        if (job.multi_disk != 0 && (plan.check_every || first) && !ensure_disk_space(i)) {
            continue;
        }
        copy_one_file(source.c_str(), target.c_str(), first ? plan.first_mode : plan.later_mode,
                      from_one_source, &list.entries[i]->found);
        first = false;
    }
    return 1;
}
