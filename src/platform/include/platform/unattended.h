// Runs with no one at the keyboard (--batch): nothing waits for a key and no window opens, a job
// that does not fit spans the disks of a series drive by itself, and the end status tells whether
// every file that the job was to copy is whole on the destination.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/run_record.h"

// --pack plans onto DRIVE (1 = A): its empty disks' root has EMPTY_ENTRIES free (-1: no limit).
void set_run_packs(int drive, int64_t empty_entries);
// True when --pack plans jobs onto DRIVE (0 = current, 1 = A), with its empty disks' free root
// entries in *empty_entries.
bool run_packs_onto(int drive, int64_t* empty_entries);
// A --pack job whose destination is no drive that it can plan onto: "rudivezu: --pack: WHY" on
// standard error and status 2, before the job copies a file.
[[noreturn]] void refuse_pack(const std::string& why);

// The reason as it is written: "cannot be opened", "directory full", ...
const char* not_whole_text(NotWhole reason);

// A file that the job was to copy is not whole on the destination (the run record's outcome). Said
// by the system wherever it reports such a file; only an unattended run's status and its closing
// lines tell of it. The form without a file is for files that were never named to the copy (left
// off a full list).
void note_file_not_whole();
void note_file_not_whole(const std::string& file, NotWhole reason);
// The files noted with their reasons, in the order they were noted.
const std::vector<FileNotWhole>& files_not_whole();

// The target directory DIRECTORY (B:\ or B:\SUB) had no free entry for a file; HELD entries is
// what it holds. Said once per directory at the end of the run.
void note_directory_full(const std::string& directory, uint32_t held);

// The status of a run whose entry ended with STATUS: an unattended run that ended normally (0)
// with a file not whole ends with 3, and names each named file that is not whole on standard
// error; every other status stays. A directory that was full is said on standard error in every
// run.
int unattended_end_status(int status);

// True when DRIVE (0 = the current drive, 1 = A) holds a series of disks that an unattended
// multiple-disk copy can change by itself.
bool drive_holds_series(int drive);
// True when DRIVE (0 = the current drive) is a block device, whose disk only a hand changes: an
// unattended multiple-disk copy fills its disk, and ends at the first file that does not fit.
bool drive_is_device(int drive);
// Puts the next disk of DRIVE's series in, as Ctrl+F4 does, and returns its name as the hint
// shows it ("D2.IMG"). When there is no next disk, or it cannot be put in, ends the run with a
// line on standard error that says so, naming WHAT the disk was wanted for, and status 1.
std::string next_disk_unattended(int drive, const std::string& what);
// Before the next disk is put in for WHAT, a file of SIZE bytes that did not fit into the FREE
// bytes of the disk in DRIVE: when that disk is a new, empty one (made by this run, nothing
// written on it since it went in), no other would have more room, and the run ends with a line
// on standard error that says so, status 1.
void end_if_new_disk_lacks_room(int drive, const std::string& what, long size, long free);
// NOTE (nullptr: none) is called when an unattended run ends before its job is done, before the
// exit: the copy's lines for the files that it leaves.
void set_unattended_end_note(void (*note)());
// A file or directory was made on the destination disk: it is no longer empty.
void note_medium_written();

// Ends an unattended run that cannot go on: "rudivezu: --batch: WHY" on standard error (standard
// output ended first), status 1.
[[noreturn]] void end_unattended_run(const std::string& why); // WHY in the code page's bytes

// More files matched than a list holds: said once on standard error, with how many were left out.
void note_files_left_out(long count, int capacity);
