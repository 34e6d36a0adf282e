// A kind of medium that a drive can hold (a host folder, a FAT disk image): how it is recognised
// on the host, opened, sized when empty and made anew. Each kind defines one beside its medium;
// the table of them is medium_kinds.h's. Every operation but the first and the naming one is
// given the drive's medium options (medium_options.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "platform/disk/medium.h"
#include "platform/disk/medium_options.h"

struct MediumKind {
    const char* name; // "folder", "disk image": as a reason names it
    // Whether a host file of ST's sort is mounted as this kind (a directory; a file or device).
    bool (*takes)(const struct stat& st);
    // Whether PATH, of ST's sort, holds a medium of this kind in good order (an image's file
    // system found): what the changer asks of an existing medium of a series.
    bool (*holds)(const std::string& path, const struct stat& st, const MediumOptions& options);
    // Whether a series pattern whose paths look like PATH makes media of this kind.
    bool (*names)(const std::string& path);
    // The medium at the real path PATH; nullptr with a one-line reason naming the path.
    std::unique_ptr<Medium> (*open)(const std::string& path, const MediumOptions& options,
                                    std::string* error);
    // Whether a drive's capacity (--capacity) sizes a medium of this kind, as it does a folder.
    bool sized_by_capacity;
    // The free bytes of the medium at PATH with nothing on it (CAPACITY: the size given to a kind
    // that a capacity sizes, 0 for none); 0 when not known.
    uint64_t (*empty_bytes)(const std::string& path, int64_t capacity,
                            const MediumOptions& options);
    // The free bytes of a new medium made BYTES large, once made.
    uint64_t (*fresh_bytes)(uint64_t bytes, const MediumOptions& options);
    // Whether a new medium at PATH (a pattern's path will do) may be BYTES large; false with the
    // reason.
    bool (*size_possible)(const std::string& path, uint64_t bytes, const MediumOptions& options,
                          std::string* error);
    // Makes a new medium at PATH, BYTES large, labelled LABEL where the kind keeps a label: true
    // with *made set; true with *made clear when another process made it first (the caller then
    // checks what is there). Reasons name it SHOWN.
    bool (*make)(const std::string& path, const std::string& shown, uint64_t bytes,
                 const std::string& label, const MediumOptions& options, bool* made,
                 std::string* error);
};
