// The copy driver: the five plans of target names and copy modes, chosen by the destination
// pattern and whether files are joined, and the 8.3 merge of a name with a wildcard pattern.
#include "copy/copy_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "copy/disk_pack.h"
#include "copy/transfer.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/field_text.h"
#include "plan/source_list.h"
#include "plan/tree.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/long_name_targets.h"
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

// The one target of the joining plans and of the plain target, fixed by entry 0; "" for the
// plans that name each file.
std::string joined_target_of(const Plan& plan, const std::string& base, const ParsedName& pattern) {
    const FileList& list = job.source_list;
    if (list.count == 0) return "";
    // clang-format off
    switch (plan.target) {
    case TargetKind::FIRST_NAME: return base + list.entries[0]->name;
    case TargetKind::MERGED_FIRST: return base + merged_name(0, pattern);
    case TargetKind::PATTERN: return base + job.dest_pattern;
    default: return "";
    }
    // clang-format on
}

// The target of entry I.
std::string target_of(const Plan& plan, int i, const std::string& base, const ParsedName& pattern,
                      const std::string& joined) {
    if (plan.target == TargetKind::OWN_NAME) return base + job.source_list.entries[i]->name;
    if (plan.target == TargetKind::MERGED_EACH) return base + merged_name(i, pattern);
    return joined;
}

// In a tree, the target's directory is made before the job's first file and again on every new
// disk, and the file must still fit once it is: 1 to copy the file, 0 to skip it, -1 to skip the
// rest of the job. A file that a new disk cannot take once the directory is on it, or a
// directory that a new disk has no room for, is skipped rather than asked for disk after disk (a
// file larger than an empty disk, for the caller to record).
int target_directory_ready(int index) {
    const FileEntry& entry = *job.source_list.entries[index];
    bool new_disk_asked = false;
    for (;;) {
        const TargetDirectory directory = prepare_target_directory();
        if (directory == TargetDirectory::READY) return 1;
        if (directory == TargetDirectory::SKIP_JOB) return -1;
        // A directory made, or one that lacks room (a full disk), on a destination of one disk:
        // the open then fails as it would.
        if (job.multi_disk == 0) return 1;
        if (directory == TargetDirectory::MADE && entry.size <= destination_free_bytes()) return 1;
        if (new_disk_asked) return 0;
        new_disk_asked = true;
        if (directory == TargetDirectory::NO_ROOM) put_in_next_disk(index);
        if (!ensure_disk_space(index)) return 0;
    }
}

// The outcome of a file of BYTES that is not copied onto TARGET, for WHY.
CopyOutcome not_whole_target(const std::string& target, int64_t bytes, NotWhole why) {
    CopyOutcome outcome;
    outcome.result = CopyResult::NOT_WHOLE;
    outcome.why = why;
    outcome.bytes = bytes;
    outcome.target = target;
    return outcome;
}

// Directories below the root in DIR ("\\" is the root, "\\SUB\\DEEP\\" two below it), as PAGE
// reads it.
int depth_of(const CodePage& page, const char* dir) {
    int depth = 0;
    for (const char* p = dir; *p; p = page.next(p))
        if (*p == '\\' && p[1] != '\0') depth++;
    return depth;
}

// True when the destination directory holds a file. A disk that holds none is one the copy has
// just put in, and a change that the plan puts here would leave it empty.
bool destination_holds_files(const std::string& dest_base) {
    FindRecord record;
    return find_first_only((dest_base + "*.*").c_str(), &record, DOS_HIDDEN | DOS_SYSTEM) == 0;
}

constexpr int64_t NO_LIMIT = INT64_MAX / 4;

// What the disk in the drive has for the job: a tree's directory is made before its first file,
// so the deepest level of the target's path that is there already takes the first new entry.
DiskRoom room_in_drive(const DiskFree& now, int64_t cluster_bytes) {
    const CodePage& page = drive_code_page(drive_of_letter(job.dest_drive[0]));
    const int depth = depth_of(page, job.dest_dir);
    const std::string dir = job.dest_dir;
    for (int levels = depth; levels >= 0; levels--) {
        // The path down to LEVELS directories below the root, with its closing backslash.
        size_t end = 0;
        for (int k = 0; k <= levels; k++)
            end = page.find(dir, '\\', k == 0 ? 0 : end + 1);
        DirectoryEntries entries{};
        char directory[80];
        const std::string pattern = std::string(job.dest_drive) + dir.substr(0, end + 1) + "*.*";
        if (!get_directory_entries(pattern.c_str(), &entries, directory)) continue;
        DiskRoom room{now.available_clusters, entries.free, depth - levels, levels > 0};
        // A subdirectory counts the entries its free clusters would give among its free ones.
        if (room.grows) {
            const int64_t more = int64_t{now.available_clusters} * (cluster_bytes / 32);
            room.entries = std::max<int64_t>(0, room.entries - more);
        }
        return room;
    }
    // A folder of the host: its directories always have room, and take none of it.
    return {now.available_clusters, NO_LIMIT, 0, false};
}

// What a --pack job's disks hold: the figures of the disk in the drive and those of an empty one.
// The drive holds a series whose media this run makes alike, and an empty disk's free bytes are
// whole clusters of the layout of the disk in the drive.
PackShape pack_shape(int drive, int64_t empty_entries) {
    PackShape shape;
    DiskFree now{}, empty{};
    get_disk_free(drive, &now);
    if (get_empty_disk_free(drive, &empty) == 0) empty = now;
    shape.cluster_bytes = int64_t{now.bytes_per_sector} * now.sectors_per_cluster;
    if (shape.cluster_bytes <= 0) shape.cluster_bytes = 512;
    shape.first = room_in_drive(now, shape.cluster_bytes);
    const int64_t empty_bytes =
        int64_t{empty.available_clusters} * empty.bytes_per_sector * empty.sectors_per_cluster;
    shape.empty = {empty_bytes / shape.cluster_bytes, empty_entries >= 0 ? empty_entries : NO_LIMIT,
                   depth_of(drive_code_page(drive), job.dest_dir), false};
    return shape;
}

// The order in which copy_all takes the list: name order, or with --pack for a multiple-disk
// job whose every file is a target of its own, the packed plan when it needs fewer disks.
DiskOrder copy_order(const Plan& plan, const std::string& dest_base, const ParsedName& pattern) {
    const FileList& list = job.source_list;
    std::vector<int64_t> sizes;
    for (int i = 0; i < list.count; i++)
        sizes.push_back(list.entries[i]->size);
    PackShape none;
    none.first = none.empty = {NO_LIMIT, NO_LIMIT, 0, false};
    const bool own_targets =
        plan.target == TargetKind::OWN_NAME || plan.target == TargetKind::MERGED_EACH;
    if (job.multi_disk == 0 || !run_record().options.pack || !own_targets)
        return pack_order(sizes, none);
    std::set<std::string> targets;
    for (int i = 0; i < list.count; i++)
        targets.insert(target_of(plan, i, dest_base, pattern, ""));
    // Two files onto one target replace each other in name order, which a packed plan would undo.
    if (static_cast<int>(targets.size()) != list.count) return pack_order(sizes, none);
    const int drive = drive_number(job.dest_drive);
    int64_t empty_entries = 0;
    if (!run_packs_onto(drive, &empty_entries)) {
        char text[sizeof job.dest_drive];
        drive_text(drive == 0 ? get_current_drive() : drive - 1, text, sizeof text);
        refuse_pack(std::string(text) +
                    " holds no --series pattern whose first medium this run made");
    }
    // A long name takes its slots beside its entry; the files are new on every disk but the first.
    std::vector<int64_t> entries;
    for (int i = 0; i < list.count; i++) {
        const std::string source =
            std::string(job.source_drive) + job.source_dir + list.entries[i]->name;
        const std::string target = target_of(plan, i, dest_base, pattern, "");
        entries.push_back(std::max<int64_t>(
            1, static_cast<int64_t>(target_new_entries(target.c_str(), source.c_str()))));
    }
    return pack_order(sizes, pack_shape(drive, empty_entries), entries);
}

} // namespace

bool plan_joins() {
    const Plan& plan = choose_plan();
    return &plan != &PLANS[0] && &plan != &PLANS[4];
}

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

namespace {

// The copy's order of the job's files, and the first of them not yet copied: an unattended run
// that ends on a disk change leaves these.
const std::vector<int>* files_in_order = nullptr;
size_t first_file_left = 0;

void note_aborted(const FileEntry& entry) {
    CopyOutcome outcome;
    outcome.result = CopyResult::ABORTED;
    outcome.reason = "copy aborted";
    outcome.bytes = entry.size;
    record_outcome(std::string(job.source_drive) + job.source_dir + entry.name, outcome);
}

// The matches that later lists were to take are left as well.
void note_unlisted_aborted() {
    for (const FileEntry* entry : matches_not_yet_listed())
        note_aborted(*entry);
}

void note_files_left() {
    const FileList& list = job.source_list;
    for (size_t k = first_file_left; files_in_order && k < files_in_order->size(); k++)
        note_aborted(*list.entries[(*files_in_order)[k]]);
    note_unlisted_aborted();
}

// While the copy's order stands, the run's end notes the files it leaves.
struct FilesLeftNote {
    explicit FilesLeftNote(const std::vector<int>& files) {
        files_in_order = &files;
        first_file_left = 0;
        set_unattended_end_note(note_files_left);
    }
    ~FilesLeftNote() {
        set_unattended_end_note(nullptr);
        files_in_order = nullptr;
    }
};

} // namespace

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
    const std::string joined_target = joined_target_of(plan, dest_base, pattern);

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
                // The join as a whole would be a copy onto itself: none of its files is copied.
                for (int j = 0; j < list.count; j++)
                    record_outcome(source_path(j),
                                   not_whole_target(joined_target, list.entries[j]->size,
                                                    NotWhole::ONTO_ITSELF),
                                   false);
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
    const DiskOrder order = copy_order(plan, dest_base, pattern);
    const FilesLeftNote left_note(order.files);
    for (size_t k = 0; k < order.files.size(); k++) {
        first_file_left = k;
        const int i = order.files[k];
        std::string source = source_path(i);
        // The packed plan changes disks where it puts the change, with room left on this one.
        if (order.next_disk_before[k] && destination_holds_files(dest_base))
            put_next_disk_in(source);
        const std::string target = target_of(plan, i, dest_base, pattern, joined_target);
        const int mode = first ? plan.first_mode : plan.later_mode;
        // A target made whole from one source may take its long name, and the entries for it.
        const char* own = mode == COPY_CREATE && from_one_source ? source.c_str() : nullptr;
        if (job.multi_disk != 0 && (plan.check_every || first) &&
            !ensure_disk_space(i, target.c_str(), own)) {
            record_outcome(source, not_whole_target(target, list.entries[i]->size,
                                                    NotWhole::LARGER_THAN_EMPTY_DISK));
            continue;
        }
        const int directory = target_directory_ready(i);
        if (directory < 0) {
            // The directory was skipped, said once for the job: none of its files is copied.
            for (size_t rest = k; rest < order.files.size(); rest++) {
                const int j = order.files[rest];
                note_not_copied(source_path(j),
                                target_of(plan, j, dest_base, pattern, joined_target),
                                list.entries[j]->size, "directory skipped");
            }
            break;
        }
        if (directory == 0) {
            record_outcome(source, not_whole_target(target, list.entries[i]->size,
                                                    NotWhole::LARGER_THAN_EMPTY_DISK));
            continue;
        }
        // A tree's directory made on this disk may be found by an alias of its own there.
        dest_base = std::string(job.dest_drive) + job.dest_dir;
        const std::string made_target = target_of(plan, i, dest_base, pattern, joined_target);
        copy_one_file(source.c_str(), made_target.c_str(), mode, from_one_source,
                      &list.entries[i]->found);
        first = false;
    }
    return 1;
}

void note_job_aborted() {
    const FileList& list = job.source_list;
    for (int i = 0; i < list.count; i++)
        note_aborted(*list.entries[i]);
    note_unlisted_aborted();
}

namespace {

// Each target with the new directory entries it takes.
std::map<std::string, size_t> new_entries_by_target() {
    const Plan& plan = choose_plan();
    const std::string dest_base = std::string(job.dest_drive) + job.dest_dir;
    ParsedName pattern{};
    bool merges = plan.target == TargetKind::MERGED_FIRST || plan.target == TargetKind::MERGED_EACH;
    // A pattern that cannot be parsed is the copy's to report.
    if (merges && parse_file_name(job.dest_pattern, &pattern, 0) != 0) return {};
    const std::string joined = joined_target_of(plan, dest_base, pattern);
    // Each target once, with the source it is made whole from where that may give it a long name
    // (and the long-name slots it takes).
    const bool own_names =
        plan.target == TargetKind::OWN_NAME || plan.target == TargetKind::MERGED_EACH;
    std::map<std::string, std::string> targets;
    for (int i = 0; i < job.source_list.count; i++)
        targets.emplace(target_of(plan, i, dest_base, pattern, joined),
                        own_names ? std::string(job.source_drive) + job.source_dir +
                                        job.source_list.entries[i]->name
                                  : "");
    std::map<std::string, size_t> entries;
    for (const auto& [target, source] : targets)
        entries[target] =
            target_new_entries(target.c_str(), source.empty() ? nullptr : source.c_str());
    return entries;
}

} // namespace

int copy_new_entries() {
    int count = 0;
    for (const auto& [target, entries] : new_entries_by_target())
        count += static_cast<int>(entries);
    return count;
}

bool copy_entries_fit(int64_t free_entries) {
    const auto targets = new_entries_by_target();
    size_t count = 0;
    bool long_slots = false;
    for (const auto& [target, entries] : targets) {
        count += entries;
        long_slots = long_slots || entries > 1;
    }
    if (count > static_cast<uint64_t>(free_entries)) return false;
    // A long name takes its slots in a row, and free entries may lie apart: the job fits only
    // where one run holds all it needs, each name then finding its slots in turn.
    return !long_slots || directory_has_room(targets.begin()->first.c_str(), count);
}
