// The run's manifest (--manifest FILE): one JSON line for every matching file, copied or not,
// saying where it went, written in one write once its target is closed, so that a run ended at
// any point leaves only lines of files that were finished.
#pragma once

#include <cstdint>
#include <string>

// Makes FILE the run's manifest, emptied, before anything is copied. False with a one-line reason
// when it cannot be made, or lies below the root of a mounted drive (it would be listed and
// copied) or is a drive's image.
bool manifest_open(const std::string& file, std::string* error);
bool manifest_is_open();
// Back to no manifest (tests).
void manifest_close();

// The line of one matching file: SOURCE and TARGET as the copy names them (TARGET "" when the
// file got none), its destination DRIVE (0 = current, 1 = A), its BYTES, and REASON, nullptr when
// it is whole on the destination, else why not ("cannot be written", "taken off the list").
void manifest_file(const std::string& source, const std::string& target, int drive, int64_t bytes,
                   const char* reason);

// The line of an entry of a tree that got no target and is no file of a list: a directory that
// cannot be read, or an entry that the walk leaves out (a link, a device). SOURCE_HOST is its
// host path below the drive's root (nullptr: none, as on an image), SOURCE its DOS path ("": none,
// where it has no 8.3 name), DRIVE the destination drive; its bytes are 0, REASON says why.
void manifest_entry(const std::string* source_host, const std::string& source, int drive,
                    const char* reason);

// TEXT as a JSON string, in quotes: every byte that is not part of valid UTF-8 is written as
// U+FFFD, and *valid (when given) says whether there was none.
std::string json_string(const std::string& text, bool* valid = nullptr);
