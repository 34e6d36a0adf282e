// The record of one run: the options that the start-up reads from the command line, and the
// outcome that the layers note as the run goes (the files that are not whole, the directories
// found full). One plain struct that the start-up fills and every layer reads, so that a new
// option of the run has its place beside the others.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Why a file that the job was to copy is not whole on the destination, as the run records it.
enum class NotWhole : uint8_t {
    CANNOT_OPEN,            // its source or its target could not be opened
    CANNOT_READ,            // reading the source failed
    CANNOT_WRITE,           // writing the target failed
    CANNOT_CLOSE,           // the target's close (its final write-out) failed
    LARGER_THAN_EMPTY_DISK, // no disk the drive can hold has room for it
    DIRECTORY_FULL,         // the target's directory had no free entry
    ONTO_ITSELF,            // the target is the source itself
    FAILED_READ_BACK,       // --verify: the target read back differs from its source, or fails
};

// One file that is not whole: its source path as the copy names it, and why.
struct FileNotWhole {
    std::string file;
    NotWhole reason;
};

// What the run is to do, as the command line says it.
struct RunOptions {
    bool unattended = false; // --batch: no one at the keyboard
    bool recursive = false;  // --recursive: every directory below the source's too
    bool verify = false;     // --verify: every target read back and compared after its close
    // --pack: a multiple-disk job onto a drive (1 = A, 2 = B) whose series makes new, empty media
    // is planned onto as few disks as it can take; what an empty medium's root has free (-1: no
    // limit, a folder).
    bool pack = false;
    bool packs_onto[3] = {};
    int64_t packed_empty_entries[3] = {};
    // The first argument of the old command line before any "--" that reads as a short option of
    // today's tools ("-r"): the old copier takes it for a name. "" when there is none.
    std::string short_option_like;
};

// What became of the run so far (unattended.h notes it and says it at the end).
struct RunOutcome {
    bool file_not_whole = false;         // a file that the job was to copy is not whole
    std::vector<FileNotWhole> not_whole; // those of them that were named, in the order noted
    // Target directories that had no free entry, with the entries they hold, as first met.
    std::vector<std::pair<std::string, uint32_t>> full_directories;
    bool files_left_out_said = false; // more matches than a list holds, said once
    bool medium_written = false;      // since the last disk change: a file or directory made on it
};

struct RunRecord {
    RunOptions options;
    RunOutcome outcome;
};

// The run's record, one for the process.
RunRecord& run_record();
