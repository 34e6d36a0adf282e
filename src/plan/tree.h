// Trees (--recursive): the directories below the job's source directory, depth first, each one
// more job of the run with the source's pattern, and the destination directories that their
// files go into, made when the first file is about to be created.
#pragma once

// Runs the job whose source list is built: false when the user aborted, which ends the run.
using RunJob = bool (*)();

// Walks the directories below the start directory (set in the job by planning) in byte order of
// their 8.3 names, depth first, and runs RUN_JOB for each list of each directory that holds a
// matching file; the job's directory fields name that directory meanwhile. *LISTED becomes true
// when any directory had a job. False after an abort.
bool copy_subdirectories(RunJob run_job, bool* listed);

enum class TargetDirectory {
    READY,    // the directory is on the medium in the drive (or the job is not a tree's)
    MADE,     // it was made (or found) just now, on a medium that lacked it
    NO_ROOM,  // it cannot be made for lack of a cluster or an entry
    SKIP_JOB, // it cannot be made at all: the directory's job is skipped, its line said
};
// Before a target of the job is created: makes the job's destination directory, and every missing
// one above it up to the start's, on the medium now in the drive.
TargetDirectory prepare_target_directory();
