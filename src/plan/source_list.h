// The source file list: the files that the job copies, with their sizes totalled into
// `bytes_needed`, sorted by name.
#pragma once

#include <cstdint>
#include <vector>

struct FileEntry;
struct FindRecord;

void build_source_list();
// The list of a directory of a tree, the job's source directory already set: false, and the list
// empty, when no file there matches the source pattern (the directory has no job).
bool build_directory_list();
// An unattended run copies every match: after a list of 200, the next 200 matches of the same
// directory, in byte order of their names, become the list. False when none are left.
bool next_source_list();
// The matches that the later lists of an unattended run are still to take, in their order.
std::vector<const FileEntry*> matches_not_yet_listed();

// Adds a size to a byte total without passing 2,147,483,647: a job too large to count must never
// wrap round into one that seems to fit.
int32_t add_bytes(int32_t total, int32_t size);
