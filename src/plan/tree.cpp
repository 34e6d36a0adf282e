// The walk over a tree: one job per directory that holds a matching file, and the destination
// directories that those jobs need, made on each medium that lacks them.
#include "plan/tree.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/field_text.h"
#include "plan/source_list.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/long_name_targets.h"
#include "platform/tree_run.h"
#include "platform/unattended.h"

namespace {

// A directory below the start: its 8.3 name, the time its copy is dated with, its name beside
// its 8.3 name (empty: none), and the 8.3 name of its copy on the destination, which a long name
// may give an alias of its own there.
struct Level {
    std::string name;
    int64_t seconds;
    std::string long_name;
    const char* long_name_fault;
    std::string dest;
    unsigned made_serial = 0; // the medium on which the walk made (or found) its copy; 0: none
};

struct Walk {
    std::string source_start, dest_start; // the start's directory fields
    std::vector<Level> levels;            // the directory of the job, below the start
    std::set<std::pair<uint64_t, uint64_t>> seen;
    bool job_active = false; // a directory below the start is the job's
    bool made = false;       // its destination directory was made on medium `made_serial`
    unsigned made_serial = 0;
    bool skipped = false; // its destination directory cannot be made: its lists are skipped
    RunJob run_job = nullptr;
    bool listed = false; // some directory had a job
};
Walk walk;

std::string below_start(size_t count, std::string Level::*name = &Level::name) {
    std::string path;
    for (size_t i = 0; i < count; i++)
        path += walk.levels[i].*name + "\\";
    return path;
}
std::string dest_below(size_t count) {
    return below_start(count, &Level::dest);
}

// The DOS path of the source directory DIR as the user reads it: from the root of its drive.
std::string source_display(const std::string& dir) {
    std::string path = dir;
    if (path.empty() || path[0] != '\\') {
        char current[256] = "";
        get_current_directory(drive_number(job.source_drive), current);
        current[sizeof current - 1] = '\0';
        path = std::string("\\") + current + (current[0] != '\0' ? "\\" : "") + path;
    }
    return std::string(job.source_drive) + path;
}

// A host folder dates a directory by its last change: once the walk leaves a directory whose copy
// it made, with every file and directory of its own in that copy, the copy takes its source's
// time again, once.
void date_made_directory() {
    const size_t depth = walk.levels.size();
    if (walk.levels.back().made_serial == 0) return;
    std::string path = std::string(job.dest_drive) + walk.dest_start + dest_below(depth);
    path.pop_back();
    date_directory(path.c_str(), walk.levels.back().seconds);
}

// One directory below the start: 0 after an abort, 1 to go on into its subdirectories, 2 to go
// on without them (its path is too long for the job's fields, and theirs longer still).
int copy_directory() {
    const std::string below = below_start(walk.levels.size());
    const std::string source = walk.source_start + below;
    const std::string dest = walk.dest_start + dest_below(walk.levels.size());
    if (source.size() > PATH_TEXT_MAX || dest.size() > PATH_TEXT_MAX) {
        note_directory_skipped(source_display(source), "its path is longer than 80 characters");
        return 2;
    }
    std::snprintf(job.source_dir, sizeof job.source_dir, "%s", source.c_str());
    std::snprintf(job.dest_dir, sizeof job.dest_dir, "%s", dest.c_str());
    if (!build_directory_list()) return 1; // no matching file: no job, no line
    walk.listed = true;
    write_stdout("\nDirectory %s", source_display(source).c_str());
    walk.job_active = true;
    walk.made = false;
    walk.skipped = false;
    bool go_on = walk.run_job();
    while (go_on && next_source_list())
        go_on = walk.run_job();
    walk.job_active = false;
    return go_on ? 1 : 0;
}

// What the walk passes over in the directory of PATH: each one said in the manifest, and counted.
void note_passed_over(const std::string& path) {
    std::vector<LeftOutEntry> entries;
    list_left_out((path + job.source_pattern).c_str(), &entries);
    for (const LeftOutEntry& entry : entries)
        note_left_out(entry, path, drive_number(job.dest_drive));
}

bool walk_below() {
    const std::string here = walk.source_start + below_start(walk.levels.size());
    const std::string path = std::string(job.source_drive) + here;
    std::vector<DirectoryRecord> subdirectories;
    DirectoryRecord self;
    const int listed = list_directories(path.c_str(), &subdirectories, &self);
    // A start that is not there is the source check's to say.
    if (!self.fault.empty() || (listed != 0 && !walk.levels.empty()))
        note_directory_unreadable(source_display(here), path, self.on_host ? &self.host : nullptr,
                                  self.fault.empty() ? "it cannot be found" : self.fault,
                                  drive_number(job.dest_drive));
    if (listed != 0) return true;
    if (self.may_pass_over) note_passed_over(path);
    if (walk.levels.empty()) walk.seen.insert({self.device, self.inode});
    for (const DirectoryRecord& sub : subdirectories) {
        // A folder mounted into itself is entered once.
        if (!walk.seen.insert({sub.device, sub.inode}).second) continue;
        walk.levels.push_back(
            {sub.name, sub.seconds, sub.long_name, sub.long_name_fault, sub.name});
        int result = copy_directory();
        bool go_on = result != 0 && (result == 2 || walk_below());
        date_made_directory();
        walk.levels.pop_back();
        if (!go_on) return false;
    }
    return true;
}

} // namespace

bool copy_subdirectories(RunJob run_job, bool* listed) {
    walk = Walk{};
    walk.source_start = job.source_dir;
    walk.dest_start = job.dest_dir;
    walk.run_job = run_job;
    // A destination inside the source's tree is not walked: its copies would be copied again,
    // deeper each time.
    std::vector<DirectoryRecord> ignored;
    DirectoryRecord dest;
    if (list_directories((std::string(job.dest_drive) + walk.dest_start).c_str(), &ignored,
                         &dest) == DOS_OK)
        walk.seen.insert({dest.device, dest.inode});
    bool go_on = walk_below();
    *listed = *listed || walk.listed;
    // The job names the start again, as planning left it.
    std::snprintf(job.source_dir, sizeof job.source_dir, "%s", walk.source_start.c_str());
    std::snprintf(job.dest_dir, sizeof job.dest_dir, "%s", walk.dest_start.c_str());
    walk = Walk{};
    return go_on;
}

namespace {

// Makes the destination directories of the job's levels from FIRST down, each below the one
// before it as the walk made or found it; the levels above FIRST stand on this medium already.
// *FAILED_AT is the level that could not be made, with the code; DOS_OK when all stand.
int make_levels(size_t first, unsigned serial, size_t* failed_at, std::string* failed_path) {
    std::string path = std::string(job.dest_drive) + walk.dest_start + dest_below(first);
    for (size_t i = first; i < walk.levels.size(); ++i) {
        Level& level = walk.levels[i];
        path += level.name;
        char made[13];
        std::snprintf(made, sizeof made, "%s", level.name.c_str());
        const int result =
            make_named_directory(path.c_str(), level.seconds, drive_number(job.source_drive),
                                 level.long_name, level.long_name_fault, made);
        if (result != 0) {
            *failed_at = i;
            *failed_path = path;
            return result;
        }
        // The copy may be found by an alias of its own: the path below it goes through that.
        level.dest = made;
        level.made_serial = serial;
        path.resize(path.size() - level.name.size());
        path += level.dest + "\\";
    }
    return DOS_OK;
}

} // namespace

TargetDirectory prepare_target_directory() {
    if (!walk.job_active) return TargetDirectory::READY;
    if (walk.skipped) return TargetDirectory::SKIP_JOB;
    const unsigned serial = medium_serial(drive_number(job.dest_drive));
    if (walk.made && serial == walk.made_serial) return TargetDirectory::READY;
    // The levels above that an earlier job made on this very medium are not made again; should
    // one of them have gone meanwhile, the whole path is made again from the start's directory.
    size_t first = 0;
    while (serial != 0 && first < walk.levels.size() && walk.levels[first].made_serial == serial)
        ++first;
    size_t failed_at = 0;
    std::string path;
    int result = make_levels(first, serial, &failed_at, &path);
    if (result != 0 && first > 0 && failed_at == first) {
        for (Level& level : walk.levels)
            level.made_serial = 0;
        result = make_levels(0, serial, &failed_at, &path);
    }
    if (result == DOS_CANNOT_MAKE) return TargetDirectory::NO_ROOM;
    if (result != 0) {
        walk.skipped = true;
        // A write-protected medium denies the directory as well: only a name that is there is
        // in the way.
        note_directory_skipped(source_display(job.source_dir),
                               result == DOS_ACCESS_DENIED && entry_exists(path.c_str())
                                   ? path + " is in the way and no directory"
                                   : path + " cannot be made");
        return TargetDirectory::SKIP_JOB;
    }
    const std::string dest = walk.dest_start + dest_below(walk.levels.size());
    std::snprintf(job.dest_dir, sizeof job.dest_dir, "%s", dest.c_str());
    walk.made = true;
    walk.made_serial = serial;
    note_medium_written();
    return TargetDirectory::MADE;
}
