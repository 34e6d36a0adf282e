// Runs with no one at the keyboard (--batch): nothing waits for a key and no window opens, a job
// that does not fit spans the disks of a series drive by itself, and the end status tells whether
// every file that the job was to copy is whole on the destination.
#pragma once

#include <string>

// Set by the start-up for --batch.
void set_run_unattended();
bool run_is_unattended();

// A file that the job was to copy is not whole on the destination (not opened, a failed read,
// write or close, larger than an empty disk, left off a full list). Said by the system wherever
// it reports such a file; only an unattended run's status tells of it.
void note_file_not_whole();
// The status of a run whose entry ended with STATUS: an unattended run that ended normally (0)
// with a file not whole ends with 3; every other status stays.
int unattended_end_status(int status);

// True when DRIVE (0 = the current drive, 1 = A) holds a series of disks that an unattended
// multiple-disk copy can change by itself.
bool drive_holds_series(int drive);
// Puts the next disk of DRIVE's series in, as Ctrl+F4 does, and returns its name as the hint
// shows it ("D2.IMG"). When there is no next disk, or it cannot be put in, ends the run with a
// line on standard error that says so, naming WHAT the disk was wanted for, and status 1.
std::string next_disk_unattended(int drive, const std::string& what);

// Ends an unattended run that cannot go on: "rudivezu: --batch: WHY" on standard error (standard
// output ended first), status 1.
[[noreturn]] void end_unattended_run(const std::string& why);

// More files matched than a list holds: said once on standard error, with how many were left out.
void note_files_left_out(long count, int capacity);
