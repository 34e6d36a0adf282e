// The table of medium kinds, in the order in which they are asked: the folder, which takes every
// name a pattern gives, last. And the table of the probes that look inside a disk image.
#include "platform/disk/medium_kinds.h"

// Each kind is defined beside its medium; a new kind is named here and takes its place in the
// table.
extern const MediumKind DEVICE_KIND, FAT_IMAGE_KIND, HOST_FOLDER_KIND;
// Each probe is defined in its own file.
extern const ImageProbe PARTITION_TABLE_PROBE;

namespace {

const MediumKind* const KINDS[] = {&DEVICE_KIND, &FAT_IMAGE_KIND, &HOST_FOLDER_KIND};
const ImageProbe* const PROBES[] = {&PARTITION_TABLE_PROBE};

} // namespace

const MediumKind* medium_kind_taking(const struct stat& st) {
    for (const MediumKind* kind : KINDS)
        if (kind->takes(st)) return kind;
    return nullptr;
}

const MediumKind* medium_kind_held(const std::string& path, const struct stat& st,
                                   const MediumOptions& options) {
    for (const MediumKind* kind : KINDS)
        if (kind->holds(path, st, options)) return kind;
    return nullptr;
}

const MediumKind* medium_kind_named(const std::string& path) {
    for (const MediumKind* kind : KINDS)
        if (kind->names(path)) return kind;
    return KINDS[sizeof KINDS / sizeof KINDS[0] - 1];
}

DiskLayout disk_layout(const ImageWindow& disk, const uint8_t* first) {
    DiskLayout layout;
    for (const ImageProbe* probe : PROBES) {
        probe->probe(disk, first, &layout);
        if (layout.found) break;
    }
    return layout;
}
