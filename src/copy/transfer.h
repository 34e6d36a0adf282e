// Moving one file's bytes into its target, and the new-disk prompt of the multiple-disk copy.
#pragma once

#include <cstdint>
#include <string>

struct FileId;
struct FoundFile;

// Copies `source` into `target`, created (COPY_CREATE) or appended to; reports every failure
// and returns, counting in `files_copied` only a file that was copied to the end. With
// SOURCE_TIME the target takes the source's date and time, else it has the time of the copy. With
// FOUND the source is the file that its list entry was found as, or none. With --verify, a target
// reported done is then read back and compared (target_reads_back); one that differs is reported
// "Verify failed" and not counted either.
void copy_one_file(const char* source, const char* target, int mode, bool source_time = false,
                   const FoundFile* found = nullptr);

// True when TARGET, read back from its medium as the file WRITTEN (its stream's id) from byte
// FROM on (the bytes an append added), holds exactly the bytes of SOURCE, and both read to their
// end without a failure.
bool target_reads_back(const char* source, const char* target, const FileId& written, int64_t from);

// While one lives, the copies ask once, at its making, whether the terminal can show their
// percentage, rather than once per file: the answer holds for the whole copy of a job (standard
// output stays what it is, and no window opens while files are copied).
class CopyRun {
  public:
    CopyRun();
    ~CopyRun();
    CopyRun(const CopyRun&) = delete;
    CopyRun& operator=(const CopyRun&) = delete;
};

// True once entry `index` of the source list fits on the destination drive, asking for a new
// disk (and a key) until it does; false, with the file reported, when it is larger than an
// empty disk of that drive, so that it is skipped. With TARGET, the path it is copied to, a
// directory that has no room for its entries counts as a full disk (SOURCE: as
// target_has_entry says).
bool ensure_disk_space(int index, const char* target = nullptr, const char* source = nullptr);
// Asks for the next disk for entry `index` (in an unattended run the series puts it in), as
// ensure_disk_space does for a file that does not fit.
void put_in_next_disk(int index);
// A matching file that is not copied for REASON ("taken off the list", ...) goes into the manifest,
// with TARGET ("" when it has none) and BYTES; copy_one_file records the files it copies itself.
void note_not_copied(const std::string& source, const std::string& target, int64_t bytes,
                     const char* reason);
// An unattended run puts the next disk of the destination's series in for WHAT (a source path)
// and prints "Next disk: B: DISK02.IMG"; without one the run ends (next_disk_unattended).
void put_next_disk_in(const std::string& what);
