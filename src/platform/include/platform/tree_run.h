// Runs over whole trees (--recursive, a run option of run_record.h): the refusal of a tree with a
// plan that joins, the lines for a directory whose job is skipped or that cannot be read, and
// what the walk passes over.
#pragma once

#include <string>

#include "platform/disk.h"

// A tree cannot be copied under a plan that joins files: one line on standard error, status 2.
[[noreturn]] void refuse_recursive_join();

// "rudivezu: directory skipped: PATH: REASON" on standard error (standard output ended first);
// the run's files are then not all whole.
void note_directory_skipped(const std::string& path, const std::string& reason);

// A directory of the tree that cannot be read whole, PATH as the user reads it ("A:\SUB\"),
// SOURCE its DOS path as the job's sources name it and HOST its host path below its drive's root
// (nullptr: none, on an image): "rudivezu: directory cannot be read: PATH: REASON" on standard
// error, and its manifest line onto the destination DRIVE. The run's files are then not all whole.
void note_directory_unreadable(const std::string& path, const std::string& source,
                               const std::string* host, const std::string& reason, int drive);
// An entry that the walk passes over in the directory SOURCE_DIR (its DOS path as the job's sources
// name it, "A:SUB\"): its manifest line onto the destination DRIVE, and it is counted. The run's
// status stays as it is.
void note_left_out(const LeftOutEntry& entry, const std::string& source_dir, int drive);
// When the walk passed anything over: one line on standard error with how many of each kind
// ("rudivezu: left out of the tree: 2 links to directories, 1 broken link"). The counts start
// again.
void say_left_out();
