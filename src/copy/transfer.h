// Moving one file's bytes into its target, and the new-disk prompt of the multiple-disk copy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/run_record.h"
#include "platform/stream.h"

struct FoundFile;

constexpr int COPY_APPEND = 1; // added to the end of the target, created if missing
constexpr int COPY_CREATE = 2; // the target created, or emptied if it exists

// What became of one file that the job was to copy.
enum class CopyResult : uint8_t {
    COPIED,    // whole on the destination
    NOT_WHOLE, // tried, or found unable to fit, and not whole there: `why` says why
    SKIPPED,   // left out by the plan or the user: `reason` says why
    ABORTED,   // the job ended before it
};

// One file's copy as the transfer (or the plan that left it out) knows it: what the manifest
// line, the count, the run record's note and the failure's line are written from.
struct CopyOutcome {
    CopyResult result = CopyResult::COPIED;
    NotWhole why = NotWhole::CANNOT_OPEN; // NOT_WHOLE
    const char* reason = nullptr;         // SKIPPED, ABORTED: as the manifest words it
    // The source was opened: BYTES is its stream's size, else what a search finds of it.
    bool source_opened = false;
    int64_t bytes = 0;
    FileId target_id;   // the file written, once the target was opened
    std::string target; // the path written (the target's, or the 8.3 path of its long name)
    // With a manifest, once the source was opened: its host path below its drive's root as the
    // open found it, "" where it has none (a file of an image).
    bool source_host_known = false;
    std::string source_host;
};

// Copies `source` into `target`, created (COPY_CREATE) or appended to, and records the outcome
// (record_outcome): counted in `files_copied` only when copied to the end. With SOURCE_TIME the
// target takes the source's date and time, else it has the time of the copy. With FOUND the
// source is the file that its list entry was found as, or none. With --verify, a target reported
// done is then read back and compared (target_reads_back); one that differs is reported "Verify
// failed" and not counted either.
void copy_one_file(const char* source, const char* target, int mode, bool source_time = false,
                   const FoundFile* found = nullptr);
// The one place where a file's outcome is told: a failure's line on standard output (unless SAY
// is false: a join that is a copy onto itself says so once for all its files), the count of the
// files copied, the run record's note of a file not whole, and the file's manifest line.
void record_outcome(const std::string& source, const CopyOutcome& outcome, bool say = true);

// True when TARGET, read back from its medium as the file WRITTEN (its stream's id) from byte
// FROM on (the bytes an append added), holds exactly the bytes of SOURCE (opened again as FOUND
// found it, as copy_one_file opens it), and both read to their end without a failure. What is read
// back comes from the medium afresh, never from what the copy left in memory.
bool target_reads_back(const char* source, const FoundFile* found, const char* target,
                       const FileId& written, int64_t from);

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
// disk (and a key) until it does; false when it is larger than an empty disk of that drive, so
// that it is skipped (its outcome, NotWhole::LARGER_THAN_EMPTY_DISK, the caller's to record). With
// TARGET, the path it is copied to, a directory that has no room for its entries counts as a full
// disk (SOURCE: as target_has_entry says).
bool ensure_disk_space(int index, const char* target = nullptr, const char* source = nullptr);
// Asks for the next disk for entry `index` (in an unattended run the series puts it in), as
// ensure_disk_space does for a file that does not fit.
void put_in_next_disk(int index);
// A matching file that is not copied, left out for REASON ("taken off the list", ...), is
// recorded with TARGET ("" when it has none) and BYTES.
void note_not_copied(const std::string& source, const std::string& target, int64_t bytes,
                     const char* reason);
// An unattended run puts the next disk of the destination's series in for WHAT (a source path)
// and prints "Next disk: B: DISK02.IMG"; without one the run ends (next_disk_unattended).
void put_next_disk_in(const std::string& what);
