// The host folder as a kind of medium: any directory, opened as a host medium, sized by the
// capacity that the drive is given.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "platform/disk.h"
#include "platform/disk/host_medium.h"
#include "platform/disk/medium_kind.h"

namespace {

bool folder_takes(const struct stat& st) {
    return S_ISDIR(st.st_mode);
}

bool folder_holds(const std::string& path, const struct stat& st, const MediumOptions&) {
    (void)path;
    return S_ISDIR(st.st_mode);
}

bool folder_named(const std::string& path) {
    (void)path;
    return true;
}

std::unique_ptr<Medium> folder_open(const std::string& path, const MediumOptions&,
                                    std::string* error) {
    (void)error;
    return std::make_unique<HostMedium>(path);
}

// What an empty folder of CAPACITY bytes has free, in the drive's whole clusters; 0 for a folder
// of the host's own size.
uint64_t folder_empty_bytes(const std::string& path, int64_t capacity, const MediumOptions&) {
    (void)path;
    if (capacity <= 0) return 0;
    const DiskFree f =
        disk_free_figures(static_cast<uint64_t>(capacity), static_cast<uint64_t>(capacity));
    return uint64_t{f.available_clusters} * f.bytes_per_sector * f.sectors_per_cluster;
}

uint64_t folder_fresh_bytes(uint64_t bytes, const MediumOptions& options) {
    return folder_empty_bytes("", static_cast<int64_t>(bytes), options);
}

bool folder_size_possible(const std::string& path, uint64_t bytes, const MediumOptions&,
                          std::string* error) {
    (void)path, (void)bytes, (void)error;
    return true;
}

bool folder_make(const std::string& path, const std::string& shown, uint64_t bytes,
                 const std::string& label, const MediumOptions&, bool* made, std::string* error) {
    (void)bytes, (void)label;
    *made = ::mkdir(path.c_str(), 0777) == 0;
    if (*made || errno == EEXIST) return true;
    *error = "'" + shown + "' cannot be created: " + std::strerror(errno);
    return false;
}

} // namespace

// The kind in the table of medium_kinds.cpp.
extern const MediumKind HOST_FOLDER_KIND = {
    "folder", folder_takes,       folder_holds,       folder_named,         folder_open,
    true,     folder_empty_bytes, folder_fresh_bytes, folder_size_possible, folder_make,
};
