// The program entry: plans the copy job of the run, lets the user fix it up while it does not
// fit, copies it and reports the count; an unattended run's further lists of 200 and a tree's
// directories are each one more such job, and the count covers them all.
#include "app/program.h"

#include <cstdint>
#include <string>
#include <vector>

#include "copy/copy_driver.h"
#include "fixup/fixup_menu.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/source_args.h"
#include "plan/source_list.h"
#include "plan/tree.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/run_record.h"
#include "platform/tree_run.h"
#include "platform/unattended.h"

namespace {

int32_t files_copied_in_run = 0; // every job's count: a tree's total needs 32 bits

// Whether the source's check is its listing's own first search: one pattern, no part joined.
bool listing_checks_source() {
    const std::vector<std::string> parts = pattern_parts(job.source_pattern);
    return job.concat_mode == 0 && parts.size() == 1 && parts[0] == job.source_pattern;
}

// One job whose source list is built: measure the free space, fix it up while it does not fit,
// copy it. False when the user aborted.
bool run_job() {
    job.bytes_available = destination_free_bytes();

    // The free space is measured once: only the fix-up screens change the totals after this.
    bool finished = false;
    bool aborted = false;
    while (!finished) {
        // Multiple-disk mode, once chosen in a tree's job, holds for the jobs after it: the
        // copy spans without another menu. An unattended job must fit by directory entries too.
        const bool short_of_room =
            job.multi_disk == 0 &&
            (run_record().options.unattended ? !unattended_job_fits()
                                             : job.bytes_needed > job.bytes_available);
        if (short_of_room && run_record().options.unattended) {
            fixup_unattended(); // no menu: multiple disks, or the run ends
        } else if (short_of_room && fixup_menu() != 0) {
            write_stdout("\nCopy aborted by user with ESC");
            note_job_aborted();
            aborted = true;
            break;
        }
        if (job.bytes_needed <= job.bytes_available || job.multi_disk != 0) {
            finished = copy_all() != 0;
        }
    }

    release_file_list(&job.source_list);
    files_copied_in_run += job.files_copied;
    job.files_copied = 0;
    return !aborted;
}

} // namespace

int program_entry(int argc, char** argv) {
    parse_source_args(argc, argv);
    const bool tree = run_record().options.recursive;
    // A tree's start directory may hold no match of its own where a directory below it does (the
    // second disk of a series read back): it then has no job, and only a tree with no matching
    // file anywhere is refused as a flat source is.
    FindRecord first;
    const bool start_listed =
        !tree ||
        first_normal_file(
            (std::string(job.source_drive) + job.source_dir + job.source_pattern).c_str(), &first);
    // A single pattern is checked by its listing's own search (a tree's start was just searched
    // above): the folder is read and sorted once. Joined parts are each checked first.
    if (start_listed && !listing_checks_source()) check_source_args();
    // A tree's plan is known before any file is listed: one that joins is refused.
    if (tree) {
        parse_destination_args(argc, argv);
        if (plan_joins()) refuse_recursive_join();
    }
    if (start_listed) build_source_list();
    if (!tree) parse_destination_args(argc, argv);
    check_paths();

    files_copied_in_run = 0;
    bool go_on = !start_listed || run_job();
    // An unattended run copies the matches past 200 in further lists of the same directory.
    while (go_on && start_listed && next_source_list()) {
        go_on = run_job();
    }
    if (go_on && tree) {
        bool listed = start_listed;
        copy_subdirectories(run_job, &listed);
        if (!listed) check_source_args(); // no file anywhere: the source's own message and end
    }

    write_stdout("\n%ld Files Copied", static_cast<long>(files_copied_in_run));
    if (tree) say_left_out();
    return 0;
}
