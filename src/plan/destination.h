// The destination of the copy job: the destination argument or the default destination read into
// the job's destination fields, the check that its directory can be entered, and the drive
// number and free bytes of the destination drive.
#pragma once

#include <cstdint>

#include "platform/disk.h"

void parse_destination_args(int argc, char** argv);
void check_paths();

// "" = 0 (the current drive), "A:" .. "E:" = 1 .. 5; any other text ends the run.
int drive_number(const char* drive);

// Free bytes on the drive named by `dest_drive`, measured now.
int32_t destination_free_bytes();
// Free bytes of an empty disk in that drive; -1 when an empty disk there may hold any amount.
int32_t destination_empty_disk_bytes();
// True when TARGET can be created as far as its directory's entries go: the file is there
// already, the directory has room for the entries it needs (with a long name, its long-name
// slots too: SOURCE is the file it is copied from under its own name, else nullptr), or it always
// has room. When it holds a fixed number of entries, *entries and DIRECTORY (80 bytes) are that
// directory's figures and text.
bool target_has_entry(const char* target, const char* source, DirectoryEntries* entries,
                      char* directory);
// The free bytes of the destination drive for the file TARGET (copied from SOURCE as
// target_has_entry says), as the multiple-disk copy measures them: 0 when TARGET's directory has
// no room for its entries; a directory that must grow for it takes a cluster of them.
int32_t target_free_bytes(const char* target, const char* source);
// How many more files the destination directory has entries for; -1 when it always has room. A
// tree's directory that is not made yet has room for none where the nearest directory above it
// has no entry free for it, else it is counted as always having room.
int64_t destination_free_entries();
