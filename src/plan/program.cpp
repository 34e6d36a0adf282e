// The program entry: plans the one copy job of the run, lets the user fix it up while it does
// not fit, copies it and reports the count.
#include "plan/program.h"

#include "copy/copy_driver.h"
#include "fixup/fixup_menu.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/source_list.h"
#include "plan/source_spec.h"
#include "platform/console.h"
#include "platform/unattended.h"

int program_entry(int argc, char** argv) {
    parse_source_spec(argc, argv);
    check_source_spec();
    build_source_list();
    parse_destination_spec(argc, argv);
    check_paths();
    job.bytes_available = destination_free_bytes();

    // The free space is measured once: only the fix-up screens change the totals after this.
    bool finished = false;
    while (!finished) {
        if (run_is_unattended() && !unattended_job_fits()) {
            fixup_unattended(); // no menu: multiple disks, or the run ends
        } else if (job.bytes_needed > job.bytes_available && fixup_menu() != 0) {
            write_stdout("\nCopy aborted by user with ESC");
            note_job_aborted();
            break;
        }
        if (job.bytes_needed <= job.bytes_available || job.multi_disk != 0) {
            finished = copy_all() != 0;
        }
    }

    release_file_list(&job.source_list);
    write_stdout("\n%d Files Copied", job.files_copied);
    return 0;
}
