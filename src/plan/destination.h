// The destination of the copy job: the destination argument or the default destination read into
// the job's destination fields, the check that its directory can be entered, and the drive
// number and free bytes of the destination drive.
#pragma once

#include <cstdint>

void parse_destination_spec(int argc, char** argv);
void check_paths();

// "" = 0 (the current drive), "A:" .. "E:" = 1 .. 5; any other text ends the run.
int drive_number(const char* drive);

// Free bytes on the drive named by `dest_drive`, measured now.
int32_t destination_free_bytes();
// Free bytes of an empty disk in that drive; -1 when an empty disk there may hold any amount.
int32_t destination_empty_disk_bytes();
