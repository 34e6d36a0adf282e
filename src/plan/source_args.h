// The source of the copy job: the source argument and its continuation arguments read into the
// job's source fields, the check that every part of the pattern names a file, and the division
// of a path into directory and pattern shared with the destination.
#pragma once

#include <string>
#include <vector>

#include "platform/disk.h"

void parse_source_args(int argc, char** argv);
void check_source_args();

// Starts a search for normal files and ends it again, so that no search is left open: true and
// the first match in *first when the path names at least one file.
bool first_normal_file(const char* path, FindRecord* first);

// Divides `text` into a directory from the root ("\DOCS\OLD\", "\" or empty) and a name pattern,
// both upper-cased, as PAGE reads them, into fields of PATH_TEXT_MAX + 1 bytes. The first piece is
// always a directory, even when it is also the last. Returns false, with both fields unchanged,
// when a result would not fit its field.
bool split_path(const CodePage& page, const char* text, char* dir, char* pattern);

// The parts of a source pattern between '+' characters, empty parts skipped.
std::vector<std::string> pattern_parts(const char* pattern);

// Reads the drive part of an argument: the text before the first colon. Returns 1 with the drive
// text ("B:") and *rest after the colon, 0 when there is no colon (*rest is the whole argument),
// -1 when the part before the colon is not exactly one character.
int split_drive(const char* argument, char* drive, const char** rest);

// "\" + the current directory of the current drive + "\" into `dir` (PATH_TEXT_MAX + 1 bytes),
// or empty at the root. Prints "\nCurrent directory error" and leaves `dir` empty when it cannot
// be read; refuses a directory too long for the field.
void current_directory_field(char* dir);
