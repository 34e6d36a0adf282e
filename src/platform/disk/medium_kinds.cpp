// The table of medium kinds, in the order in which they are asked: the folder, which takes every
// name a pattern gives, last.
#include "platform/disk/medium_kinds.h"

// Each kind is defined beside its medium; a new kind is named here and takes its place in the
// table.
extern const MediumKind FAT_IMAGE_KIND, HOST_FOLDER_KIND;

namespace {

const MediumKind* const KINDS[] = {&FAT_IMAGE_KIND, &HOST_FOLDER_KIND};

} // namespace

const MediumKind* medium_kind_taking(const struct stat& st) {
    for (const MediumKind* kind : KINDS)
        if (kind->takes(st)) return kind;
    return nullptr;
}

const MediumKind* medium_kind_held(const std::string& path, const struct stat& st) {
    for (const MediumKind* kind : KINDS)
        if (kind->holds(path, st)) return kind;
    return nullptr;
}

const MediumKind* medium_kind_named(const std::string& path) {
    for (const MediumKind* kind : KINDS)
        if (kind->names(path)) return kind;
    return KINDS[sizeof KINDS / sizeof KINDS[0] - 1];
}
