// Runs over whole trees (--recursive, a run option of run_record.h): the refusal of a tree with a
// plan that joins, and the line for a directory whose job is skipped.
#pragma once

#include <string>

// A tree cannot be copied under a plan that joins files: one line on standard error, status 2.
[[noreturn]] void refuse_recursive_join();

// "rudivezu: directory skipped: PATH: REASON" on standard error (standard output ended first);
// the run's files are then not all whole.
void note_directory_skipped(const std::string& path, const std::string& reason);
