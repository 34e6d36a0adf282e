// Copies under their sources' long names (--long-names), on or from a medium that keeps them:
// the target of a copy from one source under its own name, the directory that a tree's copy
// makes, and the directory entries they take. Off, every target is named by its path alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/disk.h"
#include "platform/stream.h"

// Long names on images, written and read (--long-names): see drive_open_named_target.
void drives_set_long_names(bool on);

// How many new directory entries a copy from SOURCE_PATH (nullptr: a target named by its path
// alone) to PATH takes: 0 where it replaces a file, else its entry and, with --long-names, the
// long-name slots before it.
size_t target_new_entries(const char* path, const char* source_path);
// 1 when PATH's directory has room for COUNT new entries in a row, else 0.
int directory_has_room(const char* path, size_t count);

// As make_directory, for a directory copied from one on drive SOURCE_DRIVE (0 = the current one)
// whose name beside its 8.3 name is LONG_NAME (empty: none): with --long-names, on or from an
// image, the directory of that long name, found or made (a long name that cannot stand, or one
// that FAULT says may not, is said on standard error, and the 8.3 name made). *name83 (13 bytes)
// gets the 8.3 name that the directory is found by.
int make_named_directory(const char* path, int64_t seconds, int source_drive,
                         const std::string& long_name, const char* fault, char* name83);

// The target PATH of a copy that makes it from the one source at SOURCE_PATH under that source's
// own 8.3 name, opened as open_target_stream opens it with "w+b". With long names on
// (--long-names) and a target or source medium that keeps long names, it is the file of the
// source's long name instead (found without case, or made with that name), and WRITTEN (SIZE
// bytes) gets the path of the 8.3 name that the file has there; else PATH. A long name that may
// not be used is said in one line on standard error, and the target is PATH, or on an image a
// free alias where PATH's file has a long name of its own.
StreamOpening drive_open_named_target(const char* path, const char* source_path,
                                      const FileId& source, int* onto_itself, char* written,
                                      size_t size);

STREAM_INLINE Stream open_named_target_stream(const char* path, const char* source_path,
                                              const Stream* source, int* onto_itself, char* written,
                                              size_t size) {
    return stream_from_opening(
        drive_open_named_target(path, source_path, source->id, onto_itself, written, size));
}
