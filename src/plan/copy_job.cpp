// The one copy job of the run, and its reset to the empty state that a run starts from.
#include "plan/copy_job.h"

CopyJob job;

void reset_copy_job() {
    // Entries are owned by the lists: release them before the record forgets them.
    release_file_list(&job.source_list);
    release_file_list(&job.dest_list);
    job = CopyJob{};
}
