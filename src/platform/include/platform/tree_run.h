// Runs over whole trees (--recursive): the setting, the refusal of a tree with a plan that joins,
// and the line for a directory whose job is skipped.
#pragma once

#include <string>

// Set by the start-up for --recursive.
void set_run_recursive();
bool run_is_recursive();

// A tree cannot be copied under a plan that joins files: one line on standard error, status 2.
[[noreturn]] void refuse_recursive_join();

// "rudivezu: directory skipped: PATH: REASON" on standard error (standard output ended first);
// the run's files are then not all whole.
void note_directory_skipped(const std::string& path, const std::string& reason);
