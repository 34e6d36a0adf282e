// The copy driver: chooses how target names are made and whether targets are created or
// appended, and hands every listed file to the transfer.
#pragma once

#include <cstdint>

struct ParsedName;

// Copies every entry of the source list; always 1 (done). A pattern or name that cannot be
// parsed ends the run.
int copy_all();
// The job aborted from the menu: each file still listed goes into the manifest as not copied.
void note_job_aborted();
// How many new entries the targets of copy_all take in the destination directory: each target
// name that is not there yet, once.
int copy_new_entries();
// Whether the job's new targets find their entries in the destination directory, which has
// FREE_ENTRIES free (long-name slots in a row included).
bool copy_entries_fit(int64_t free_entries);

// True when the plan that the destination pattern and the joined sources choose joins files into
// one target (a tree cannot be copied so).
bool plan_joins();

// Merges a source name with a parsed pattern in the 8 + 3 positions: every position that is not
// '?' in the pattern replaces the source's, blanks are dropped and the '.' is always written.
// `target` takes at most 12 characters and the terminator. False when the source name cannot be
// parsed.
bool target_name(const char* source_name, const ParsedName* pattern, char* target);
