// The run's manifest (--manifest FILE): one JSON line for every matching file, copied or not,
// saying where it went, written in one write once its target is closed, so that a run ended at
// any point leaves only lines of files that were finished.
#pragma once

#include <cstdint>
#include <string>

struct FileId;

// Makes FILE the run's manifest before anything is copied: a file of its own emptied, a FIFO, a
// device or the run's own standard output written as it is. False with a one-line reason when it
// cannot be made, lies below the root of a mounted drive or a medium that a series puts in later
// (it would be listed and copied), is a medium that a series pattern would make or use, is a
// drive's or a series' medium under another name, or has other names at all (emptied, they would
// lose their bytes). Nothing is emptied before it is refused. From then on it is held: never
// written or deleted as a target.
bool manifest_open(const std::string& file, std::string* error);
bool manifest_is_open();
// Back to no manifest (tests).
void manifest_close();

// True when the source file that the copy opened as ID is the manifest, met under another name
// (a hard link in the tree): it is not copied, which one line on standard error says of SOURCE.
bool manifest_met_as_source(const FileId& id, const std::string& source);
// The status of a run that ended with STATUS: 1 where it ended normally (0, or 3 for files not
// whole) but a line of the manifest could not be written, which was said when it happened.
int manifest_end_status(int status);

// The line of one matching file: SOURCE and TARGET as the copy names them (TARGET "" when the
// file got none), its destination DRIVE (0 = current, 1 = A), its BYTES, and REASON, nullptr when
// it is whole on the destination, else why not ("cannot be written", "taken off the list").
// SOURCE_HOST is the source's host path below its drive's root as the copy's open found it (""
// where it has none, as on an image); nullptr, and it is looked up by SOURCE.
void manifest_file(const std::string& source, const std::string& target, int drive, int64_t bytes,
                   const char* reason, const std::string* source_host = nullptr);

// The line of an entry of a tree that got no target and is no file of a list: a directory that
// cannot be read, or an entry that the walk leaves out (a link, a device). SOURCE_HOST is its
// host path below the drive's root (nullptr: none, as on an image), SOURCE its DOS path ("": none,
// where it has no 8.3 name), DRIVE the destination drive; its bytes are 0, REASON says why.
void manifest_entry(const std::string* source_host, const std::string& source, int drive,
                    const char* reason);

// TEXT as a JSON string, in quotes: every byte that is not part of valid UTF-8 is written as
// U+FFFD, and *valid (when given) says whether there was none.
std::string json_string(const std::string& text, bool* valid = nullptr);
