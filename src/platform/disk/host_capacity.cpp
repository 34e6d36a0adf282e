// The old machine's attributes of host files (user.DOSATTRIB) and a host drive's capacity: the
// host's free space, or the emulated disk's when the drive has a capacity.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host_internal.h"
#include "platform/disk/host_medium.h"

using namespace host_internal;

namespace {

// The attribute byte that other emulators of the old machine keep in user.DOSATTRIB, from the N
// bytes of it read into TEXT (which has room for one more); 0 when there is none.
int attribute_byte(char* text, ssize_t n) {
    if (n <= 0) return 0;
    text[n] = '\0';
    if (std::strncmp(text, "0x", 2) != 0) return 0;
    return static_cast<int>(std::strtoul(text + 2, nullptr, 16) & 0xFF);
}

uint64_t cluster_bytes(uint64_t total_bytes) {
    DiskFree f = disk_free_figures(total_bytes, 0);
    return uint64_t{f.bytes_per_sector} * f.sectors_per_cluster;
}

// Clusters that the regular files below a host directory take, visible or not, at every depth.
// Symbolic links are not followed: what they lead to is counted where it lies, if on this disk at
// all. A directory met before (a tree mounted into itself) is not counted again. The walk keeps
// its place in a list of its own, not on the stack, and holds one directory open at a time (two
// while it steps): it reads a directory whole, goes into each of its subdirectories, and comes
// back up through "..", which must be the directory it came from; should that have moved away
// meanwhile, the rest of the tree cannot be found again and the count ends there. Takes dir_fd.
uint64_t used_clusters(int dir_fd, uint64_t cluster) {
    struct Level {
        dev_t dev;
        ino_t ino;
        std::vector<std::string> subdirectories; // still to be walked
    };
    std::vector<Level> levels;
    std::set<std::pair<dev_t, ino_t>> seen;
    uint64_t used = 0;
    DIR* here = nullptr; // the directory of levels.back()
    // Counts the files of the directory open at FD and makes it the one walked; false, FD closed
    // and the walk where it was, when it was met before or cannot be read.
    auto enter = [&](int fd) {
        struct stat st;
        DIR* d = nullptr;
        if (::fstat(fd, &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second ||
            !(d = ::fdopendir(fd))) {
            ::close(fd);
            return false;
        }
        Level level{st.st_dev, st.st_ino, {}};
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat entry;
            if (::fstatat(fd, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(entry.st_mode)) {
                used += (static_cast<uint64_t>(entry.st_size) + cluster - 1) / cluster;
            } else if (S_ISDIR(entry.st_mode)) {
                level.subdirectories.push_back(e->d_name);
            }
        }
        if (here) ::closedir(here);
        here = d;
        levels.push_back(std::move(level));
        return true;
    };
    enter(dir_fd);
    while (!levels.empty()) {
        std::vector<std::string>& pending = levels.back().subdirectories;
        if (!pending.empty()) {
            std::string name = std::move(pending.back());
            pending.pop_back();
            int sub = ::openat(::dirfd(here), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) enter(sub);
            continue;
        }
        levels.pop_back();
        if (levels.empty()) break;
        int up = ::openat(::dirfd(here), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::closedir(here);
        here = nullptr;
        struct stat st;
        if (up < 0 || ::fstat(up, &st) != 0 || st.st_dev != levels.back().dev ||
            st.st_ino != levels.back().ino || !(here = ::fdopendir(up))) {
            if (up >= 0) ::close(up);
            break;
        }
    }
    if (here) ::closedir(here);
    return used;
}

uint64_t host_free_bytes(const std::string& root, uint64_t* total) {
    struct statvfs vfs;
    if (::statvfs(root.c_str(), &vfs) != 0) {
        *total = 0;
        return 0;
    }
    *total = uint64_t{vfs.f_blocks} * vfs.f_frsize;
    return uint64_t{vfs.f_bavail} * vfs.f_frsize;
}

// Free bytes of a drive with a capacity, whole clusters: what the disk has left after every file
// on it, but never more than the host itself has.
uint64_t capacity_free_bytes(const std::string& root, int64_t capacity) {
    uint64_t cluster = cluster_bytes(static_cast<uint64_t>(capacity));
    uint64_t total_clusters = static_cast<uint64_t>(capacity) / cluster;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint64_t used = fd >= 0 ? used_clusters(fd, cluster) : total_clusters;
    uint64_t left = used < total_clusters ? total_clusters - used : 0;
    uint64_t host_total;
    uint64_t host_clusters = host_free_bytes(root, &host_total) / cluster;
    return std::min(left, host_clusters) * cluster;
}

} // namespace

namespace host_internal {

int dos_attributes(const std::string& path) {
    char text[32];
    return attribute_byte(text, ::getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1));
}
int dos_attributes(int fd) {
    char text[32];
    return attribute_byte(text, ::fgetxattr(fd, "user.DOSATTRIB", text, sizeof text - 1));
}

} // namespace host_internal

int64_t HostMedium::room_after(int64_t size) {
    if (capacity_ <= 0) return INT64_MAX;
    // The file may fill the rest of its last cluster and then every free cluster.
    uint64_t cluster = cluster_bytes(static_cast<uint64_t>(capacity_));
    uint64_t bytes = static_cast<uint64_t>(size);
    uint64_t rounded = (bytes + cluster - 1) / cluster * cluster;
    return static_cast<int64_t>(rounded - bytes + capacity_free_bytes(root_, capacity_));
}

DiskFree HostMedium::free_space() {
    // The folders kept open stand while their walks find them; the names kept stand while their
    // stamps do (a tree's every job measures the space, and would read its destination's parent
    // again).
    uint64_t total;
    uint64_t available = host_free_bytes(root_, &total);
    if (capacity_ > 0) {
        total = static_cast<uint64_t>(capacity_);
        available = capacity_free_bytes(root_, capacity_);
    }
    return disk_free_figures(total, available);
}
