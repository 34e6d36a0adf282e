// The drive table's own records, shared by its files: the drives and the mapper of old paths
// (drive_table.cpp), the openings of files and of a copy's target (drive_openings.cpp), and the
// targets named by long names and the restores onto host folders (long_name_targets.cpp).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/drive_letter.h"
#include "platform/disk/medium.h"
#include "platform/names/code_page.h"

namespace drive_table {

struct Drive {
    std::unique_ptr<Medium> medium;   // nullptr: not mounted
    std::vector<std::string> current; // current directory, 8.3 names from the root
    unsigned serial = 0;              // which medium this is, of all put in during the run
};
extern Drive drives[DRIVE_COUNT];

// An old path taken apart and found on its medium: the drive, the directory that holds the last
// piece (as 8.3 names from the root and as the medium found it) and the last piece itself,
// upper-cased, empty when the path ends in a backslash or is a drive alone.
struct Mapped {
    int drive = 0;                  // index into drives
    const CodePage* page = nullptr; // its medium's
    std::vector<std::string> dir;
    MediumDir where;
    std::string name;
};

// FOUND, when given, is the file that a search found there and that the service opens: the walk
// may prove its directory by it (Medium::walk_to_found).
int map_path(const char* path, Mapped* m, const FoundFile* found = nullptr);
// The drive DRIVE (0 = current, 1 = A), or nullptr when it holds no medium.
Drive* drive_of(int drive);

// The source that drive_open_found opened last at PATH as ID, as map_path found it (and, where a
// search found it, as FOUND), while no path has been mapped since: the target named after it
// right away need not walk to it again, nor look for its name. nullptr otherwise; *FOUND nullptr
// where no search found it.
void note_source_opened(const char* path, const Mapped& m, const FileId& id,
                        const FoundFile* found);
const Mapped* source_just_opened(const char* path, const FileId& id,
                                 const FoundFile** found = nullptr);

// The target of a copy from the file open as SOURCE (at SOURCE_PATH), as its medium opened it at
// SHOWN: no stream, with *onto_itself 1, when it is that very file, which is then left as it was.
// A medium may refuse to write a file that a stream reads: then it is asked by name.
StreamOpening unless_onto_itself(StreamOpening opening, const char* source_path, const char* shown,
                                 const FileId& source, int* onto_itself);

// What a restore from an image wrote under one host name (long_name_targets.cpp).
struct Restored {
    std::string host_name;
    std::string source; // restore_key of what it was written for
    bool directory;
};
// What the run's restores wrote in each host folder, by the folder's host path and then by the
// long_name_key of the host name; forgotten with the drives.
extern std::map<std::string, std::map<std::string, Restored>> restored;

} // namespace drive_table
