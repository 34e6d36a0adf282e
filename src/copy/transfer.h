// Moving one file's bytes into its target, and the new-disk prompt of the multiple-disk copy.
#pragma once

// Copies `source` into `target`, created (COPY_CREATE) or appended to; reports every failure
// and returns, counting in `files_copied` only a file that was copied to the end. With
// SOURCE_TIME the target takes the source's date and time, else it has the time of the copy.
void copy_one_file(const char* source, const char* target, int mode, bool source_time = false);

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
